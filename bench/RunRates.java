import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;
import org.morv.embedding.TypedText;

/**
 * Runs per second of a task, in this process through {@link Task} and in
 * worker processes through {@link TaskPool}: the two sides that
 * {@code bench/cost_per_run.sh} compares with batches.
 *
 * <pre>
 * RunRates inprocess TASK ENTRY RUNS [NAME=VALUE ...]
 * RunRates pool LAUNCHER WORKERS THREADS WARM_SECONDS TASK ENTRY RUNS [NAME=VALUE ...]
 * </pre>
 *
 * <p>Run number i (from 1) is given {@code N=i} and the common values, all
 * as {@link TypedText}, as a batch gives its rows; every run must end with
 * status 0 and store {@code TWICE = 2 * N} (the bench task WORK does), or
 * the program fails. It prints one number on standard output: the runs per
 * second of the steady part.
 *
 * <p>{@code inprocess} makes exactly RUNS runs one after another, so that
 * the program's wall time is that of the same rows run in one Java VM; the
 * steady part is the second half. {@code pool} starts a pool of WORKERS
 * workers with the build tree's {@code morv-run} as LAUNCHER, runs the task
 * from THREADS threads for WARM_SECONDS (every worker started and compiled),
 * then times RUNS more runs from the same threads.
 */
public final class RunRates {
  private RunRates() {}

  /**
   * Runs the measurement named by the first argument.
   *
   * @param args as the class comment shows
   * @throws Exception when a run fails or the task cannot be loaded
   */
  public static void main(String[] args) throws Exception {
    if (args.length >= 4 && args[0].equals("inprocess")) {
      System.out.println(inProcess(Path.of(args[1]), args[2], Integer.parseInt(args[3]),
          common(args, 4)));
    } else if (args.length >= 8 && args[0].equals("pool")) {
      System.out.println(pool(Path.of(args[1]), Integer.parseInt(args[2]),
          Integer.parseInt(args[3]), Double.parseDouble(args[4]), Path.of(args[5]), args[6],
          Integer.parseInt(args[7]), common(args, 8)));
    } else {
      System.err.println("usage: RunRates inprocess TASK ENTRY RUNS [NAME=VALUE ...]\n"
          + "       RunRates pool LAUNCHER WORKERS THREADS WARM_SECONDS TASK ENTRY RUNS"
          + " [NAME=VALUE ...]");
      System.exit(2);
    }
  }

  private static Map<String, TypedText> common(String[] args, int from) {
    Map<String, TypedText> values = new LinkedHashMap<>();
    for (String arg : List.of(args).subList(from, args.length)) {
      int eq = arg.indexOf('=');
      if (eq <= 0) throw new IllegalArgumentException("not NAME=VALUE: " + arg);
      values.put(arg.substring(0, eq), TypedText.of(arg.substring(eq + 1)));
    }
    return values;
  }

  private static Map<String, Object> values(Map<String, TypedText> common, int n) {
    Map<String, Object> values = new LinkedHashMap<>(common);
    values.put("N", TypedText.of(Integer.toString(n)));
    return values;
  }

  private static void check(Result result, int n) {
    if (!result.ok() || !Integer.valueOf(2 * n).equals(result.value("TWICE"))) {
      throw new IllegalStateException("run " + n + " gave " + result);
    }
  }

  private static double inProcess(Path library, String entry, int runs,
      Map<String, TypedText> common) throws TaskLoadException {
    Task task = Task.load(library, entry);
    int half = runs / 2;
    long start = 0;
    for (int n = 1; n <= runs; n++) {
      if (n == half + 1) start = System.nanoTime();
      check(task.run(values(common, n)), n);
    }
    return (runs - half) / ((System.nanoTime() - start) / 1e9);
  }

  private static double pool(Path launcher, int workers, int threads, double warmSeconds,
      Path library, String entry, int runs, Map<String, TypedText> common) throws Exception {
    TaskPool.Options options =
        TaskPool.Options.defaults().workers(workers).launcher(launcher);
    try (TaskPool pool = TaskPool.start(library, entry, options)) {
      AtomicInteger numbers = new AtomicInteger();
      AtomicReference<Throwable> failed = new AtomicReference<>();
      long warmEnd = System.nanoTime() + (long) (warmSeconds * 1e9);
      // Phase 0 warms up until its time is over; phase 1 makes the timed runs.
      AtomicInteger timedLeft = new AtomicInteger(runs);
      Thread[] callers = new Thread[threads];
      Runnable caller = () -> {
        try {
          while (System.nanoTime() < warmEnd) {
            int n = numbers.incrementAndGet();
            check(pool.run(values(common, n)), n);
          }
          while (timedLeft.getAndDecrement() > 0) {
            int n = numbers.incrementAndGet();
            check(pool.run(values(common, n)), n);
          }
        } catch (Throwable e) {
          failed.compareAndSet(null, e);
        }
      };
      for (int i = 0; i < threads; i++) {
        callers[i] = new Thread(caller, "bench-caller-" + i);
        callers[i].start();
      }
      for (Thread thread : callers) thread.join();
      long end = System.nanoTime();
      if (failed.get() != null) throw new IllegalStateException(failed.get());
      // From the warm-up's end: a warm-up run that ends after it costs the
      // timed part at most one run per thread.
      return runs / ((end - warmEnd) / 1e9);
    }
  }
}
