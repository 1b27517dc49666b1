import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.Semaphore;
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
 * RunRates waits LAUNCHER WORKERS CALLERS SECONDS TASK ENTRY [NAME=VALUE ...]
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
 *
 * <p>{@code waits} tells how fairly a pool serves more callers than it has
 * workers: CALLERS threads call {@code run} one run after another on a pool
 * of WORKERS, and each call's time, from the call to its result, is kept.
 * The same pool is then called from behind a fair {@link Semaphore} of
 * WORKERS permits, the order a caller could impose by hand. Each way runs
 * for SECONDS twice, in turn (pool, semaphore, pool, semaphore), after a
 * warm-up of SECONDS. It prints one line: the median, 99th percentile and
 * longest call in milliseconds of the pool alone, then of the semaphore.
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
    } else if (args.length >= 7 && args[0].equals("waits")) {
      System.out.println(waits(Path.of(args[1]), Integer.parseInt(args[2]),
          Integer.parseInt(args[3]), Double.parseDouble(args[4]), Path.of(args[5]), args[6],
          common(args, 7)));
    } else {
      System.err.println("usage: RunRates inprocess TASK ENTRY RUNS [NAME=VALUE ...]\n"
          + "       RunRates pool LAUNCHER WORKERS THREADS WARM_SECONDS TASK ENTRY RUNS"
          + " [NAME=VALUE ...]\n"
          + "       RunRates waits LAUNCHER WORKERS CALLERS SECONDS TASK ENTRY [NAME=VALUE ...]");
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

  private static String waits(Path launcher, int workers, int callers, double seconds,
      Path library, String entry, Map<String, TypedText> common) throws Exception {
    TaskPool.Options options =
        TaskPool.Options.defaults().workers(workers).launcher(launcher).waiting(callers);
    try (TaskPool pool = TaskPool.start(library, entry, options)) {
      Semaphore fair = new Semaphore(workers, true);
      calls(pool, null, callers, seconds, common);
      List<Long> alone = new ArrayList<>();
      List<Long> behind = new ArrayList<>();
      for (int round = 0; round < 2; round++) {
        alone.addAll(calls(pool, null, callers, seconds, common));
        behind.addAll(calls(pool, fair, callers, seconds, common));
      }
      return percentiles(alone) + " " + percentiles(behind);
    }
  }

  // Each call's time in nanoseconds, from CALLERS threads calling for SECONDS.
  private static List<Long> calls(TaskPool pool, Semaphore order, int callers, double seconds,
      Map<String, TypedText> common) throws InterruptedException {
    List<Long> times = Collections.synchronizedList(new ArrayList<>());
    AtomicInteger numbers = new AtomicInteger();
    AtomicReference<Throwable> failed = new AtomicReference<>();
    long end = System.nanoTime() + (long) (seconds * 1e9);
    Thread[] threads = new Thread[callers];
    Runnable caller = () -> {
      List<Long> own = new ArrayList<>();
      try {
        while (System.nanoTime() < end) {
          int n = numbers.incrementAndGet();
          long start = System.nanoTime();
          Result result;
          if (order == null) {
            result = pool.run(values(common, n));
          } else {
            order.acquire();
            try {
              result = pool.run(values(common, n));
            } finally {
              order.release();
            }
          }
          own.add(System.nanoTime() - start);
          check(result, n);
        }
      } catch (Throwable e) {
        failed.compareAndSet(null, e);
      }
      times.addAll(own);
    };
    for (int i = 0; i < callers; i++) {
      threads[i] = new Thread(caller, "bench-caller-" + i);
      threads[i].start();
    }
    for (Thread thread : threads) thread.join();
    if (failed.get() != null) throw new IllegalStateException(failed.get());
    return times;
  }

  private static String percentiles(List<Long> times) {
    long[] sorted = times.stream().mapToLong(Long::longValue).sorted().toArray();
    if (sorted.length == 0) throw new IllegalStateException("no call ended in time");
    return String.format(Locale.ROOT, "%.1f %.1f %.1f", sorted[sorted.length / 2] / 1e6,
        sorted[(int) Math.min(sorted.length - 1, (long) Math.ceil(sorted.length * 0.99) - 1)] / 1e6,
        sorted[sorted.length - 1] / 1e6);
  }
}
