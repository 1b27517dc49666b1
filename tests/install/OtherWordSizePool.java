import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicReference;
import org.morv.embedding.Result;
import org.morv.embedding.TaskPool;

/**
 * A Java program of one word size running, through a pool, a WORK task of
 * the other, as a user's program would: compiled against the installed
 * jars, no launcher named. The workers must be Java VMs of the task's word
 * size; values cross both ways; a crash and a STOP in the task each cost
 * one run, and the next run on the same pool is good.
 *
 * <p>Arguments: WORK_TASK BITS, the task's word size. Prints one line per
 * check that failed and exits with 1 if any did.
 */
public final class OtherWordSizePool {
  private static final List<String> failures = new ArrayList<>();

  private OtherWordSizePool() {}

  /**
   * Runs the checks.
   *
   * @param args the task and its word size
   * @throws Exception when a check cannot be made at all
   */
  public static void main(String[] args) throws Exception {
    Path task = Path.of(args[0]);
    int bits = Integer.parseInt(args[1]);
    try (TaskPool pool = TaskPool.start(task, "WORK", 2)) {
      AtomicReference<String> wrong = new AtomicReference<>();
      List<Thread> threads = new ArrayList<>();
      for (int t = 0; t < 4; t++) {
        int thread = t;
        threads.add(new Thread(() -> {
          for (int i = 0; i < 25; i++) {
            int n = thread * 1000 + i;
            Result r = pool.run(Map.of("N", n));
            if (!r.ok() || !Integer.valueOf(2 * n).equals(r.value("TWICE"))) {
              wrong.compareAndSet(null, "N=" + n + ": " + r);
            }
          }
        }));
      }
      for (Thread thread : threads) thread.start();
      for (Thread thread : threads) thread.join();
      check("4 threads x 25 runs, each with its own value", wrong.get() == null,
          String.valueOf(wrong.get()));
      List<Integer> workerBits = workerWordSizes();
      check("the workers are " + bits + "-bit Java VMs", !workerBits.isEmpty()
          && workerBits.stream().allMatch(b -> b == bits), "workers of " + workerBits + " bits");

      Result crash = pool.run(Map.of("MODE", 1, "N", 1));
      check("a crash in the task is a crashed() result", crash.crashed(), crash.toString());
      check("the crash's line names the signal",
          crash.lines().stream().anyMatch(line -> line.contains("SIGSEGV")),
          crash.lines().toString());
      good(pool, "after the crash");

      Result stop = pool.run(Map.of("MODE", 2, "N", 3));
      check("a STOP in the task is a stopped() result with its code",
          stop.stopped() && stop.stopCode() == 4, stop.toString());
      good(pool, "after the STOP");
    }
    if (!failures.isEmpty()) {
      for (String failure : failures) System.out.println("FAILED: " + failure);
      System.exit(1);
    }
  }

  private static void good(TaskPool pool, String when) {
    Result r = pool.run(Map.of("N", 21));
    check("a good run " + when, r.ok() && Integer.valueOf(42).equals(r.value("TWICE")),
        r.toString());
  }

  // The word size of each Java VM below this process, from its executable's
  // ELF class (byte 5: 1 for 32 bits, 2 for 64).
  private static List<Integer> workerWordSizes() throws IOException {
    List<Integer> sizes = new ArrayList<>();
    for (ProcessHandle process : ProcessHandle.current().descendants().toList()) {
      String command = process.info().command().orElse("");
      if (!command.endsWith("/java")) continue;
      try (InputStream in = Files.newInputStream(Path.of(command))) {
        byte[] head = in.readNBytes(5);
        int elfClass = head.length == 5 ? head[4] : 0;
        sizes.add(elfClass == 1 ? 32 : elfClass == 2 ? 64 : 0);
      }
    }
    return sizes;
  }

  private static void check(String what, boolean passed, String seen) {
    if (!passed) failures.add(what + ": " + seen);
  }
}
