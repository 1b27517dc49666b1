package org.morv.pool;

import java.util.ArrayList;
import java.util.List;
import org.morv.embedding.Result;

/**
 * Runs sent to one worker at once, to be read back in the order sent, by
 * the thread that sent them: one run of {@link Pool#run}, or rows of a
 * batch. A run that the worker never began (it went first) is given again
 * by the pool, in its place, and its result comes in its turn.
 */
public final class Request {
  /** Receives the result of each run of a request, with its place among them. */
  public interface Ended {
    /**
     * One run of the request ended.
     *
     * @param index the run's place in the request, from 0
     * @param result what it did
     */
    void ended(int index, Result result);
  }

  private final Dispatcher dispatcher;
  private final Worker worker;
  final List<Run> runs;
  // Set by the worker as it sends: false when none of the runs reached it.
  boolean written;

  Request(Dispatcher dispatcher, Worker worker, List<Run> runs) {
    this.dispatcher = dispatcher;
    this.worker = worker;
    this.runs = runs;
  }

  /**
   * Waits for each run to end and gives its result to {@code ended}, in the
   * order of the runs, each as soon as it is there. This thread reads the
   * worker's output, which an interrupt does not reach: {@link #cancel()},
   * from any thread, ends the runs, and this read then throws {@link
   * java.util.concurrent.CancellationException}.
   *
   * @param ended receives each result, on this thread
   * @throws org.morv.embedding.TaskPoolException when the pool can no longer
   *     run a run that must be given again (the runs after it are not run)
   */
  public void read(Ended ended) {
    int index = 0;
    try {
      index = worker.read(this, ended);
      for (; index < runs.size(); index++) {
        ended.ended(index, dispatcher.giveAgain(runs.get(index)));
      }
    } catch (RuntimeException | Error e) {
      // The runs not yet ended will not be given again: they hold no others back.
      for (Run run : runs) dispatcher.freePlace(run);
      throw e;
    }
  }

  /**
   * The runs of this request that its worker has begun and not yet ended.
   *
   * @return their places in the request, from 0, in order
   */
  public List<Integer> underWay() {
    List<Integer> places = new ArrayList<>();
    for (int i = 0; i < runs.size(); i++) {
      if (runs.get(i).underWay()) places.add(i);
    }
    return places;
  }

  /**
   * Ends the runs of this request that have not ended, and its worker with
   * them (another takes its place): the handle through which a cancel
   * reaches them, from any thread.
   */
  public void cancel() {
    for (Run run : runs) run.cancel();
  }

  /** The result of the request's one run. */
  Result readSingle() {
    Result[] result = new Result[1];
    read((index, ended) -> result[0] = ended);
    return result[0];
  }
}
