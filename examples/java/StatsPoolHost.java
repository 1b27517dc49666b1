import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import org.morv.embedding.Result;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;

/**
 * A Java program that runs the STATS example task in a pool of worker
 * processes: three threads run it at once, each on measurements of its
 * own, then one run has a timeout and one is submitted to run in the
 * background. Each run is made in a worker, so a crash, a STOP or a hang in
 * the task would cost that run alone.
 *
 * <p>Usage: {@code java -cp CLASS_PATH StatsPoolHost STATS.so}. The pool
 * starts its workers with the {@code morv-run} of the install (or build
 * tree) that its jar belongs to.
 */
public final class StatsPoolHost {
  private StatsPoolHost() {}

  /**
   * Runs STATS five times through a pool of three workers.
   *
   * @param args the task's shared object
   * @throws Exception when a thread is interrupted
   */
  public static void main(String[] args) throws Exception {
    if (args.length != 1) {
      System.err.println("usage: StatsPoolHost STATS.so");
      System.exit(2);
    }
    try (TaskPool pool = TaskPool.start(Path.of(args[0]), "STATS", 3)) {
      // Three threads, three workers: the runs go on side by side.
      String[] labels = {"Vmag", "Bmag", "Rmag"};
      double[][] data = {
        {10.1, 9.9, 10.3, 10.0, 9.8, 10.2, 12.5},
        {11.2, 11.0, 11.5, 11.1},
        {9.5, 9.4, 9.6, 9.5, 9.7, 6.0},
      };
      Result[] results = new Result[labels.length];
      List<Thread> threads = new ArrayList<>();
      for (int i = 0; i < labels.length; i++) {
        int n = i;
        Map<String, Object> values = Map.of("DATA", data[n], "LABEL", labels[n], "CLIP", 2.0f);
        threads.add(new Thread(() -> results[n] = pool.run(values)));
      }
      threads.forEach(Thread::start);
      for (Thread thread : threads) thread.join();
      for (int i = 0; i < labels.length; i++) show(labels[i] + " (own thread)", results[i]);

      // Past 5 s its worker would be ended and the result would be timedOut().
      show("with a timeout", pool.run(Map.of("DATA", data[0]), Duration.ofSeconds(5)));

      // In the background; too few values, so the task ends with its own status, 1.
      CompletableFuture<Result> later = pool.submit(Map.of("DATA", new double[] {1.0}));
      show("submitted", later.get());
    } catch (TaskLoadException e) {
      System.err.println("StatsPoolHost: " + e.getMessage());
      System.exit(3);
    }
  }

  // The status (and, for a run that lost its worker, why), the run's lines
  // in the order the task wrote them, and the values stored.
  private static void show(String title, Result result) {
    String why = result.failure() == null ? "" : " (" + result.failure() + ")";
    System.out.println(title + ": status " + result.statusName() + why);
    for (String line : result.lines()) System.out.println("  | " + line);
    result.values().forEach((name, value) -> System.out.println("  " + name + " = " + text(value)));
  }

  private static String text(Object value) {
    return value instanceof double[] ? Arrays.toString((double[]) value) : String.valueOf(value);
  }
}
