import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;
import org.morv.glue.GlueLoadException;
import org.morv.glue.TaskGlue;
import org.morv.host.Msg;
import org.morv.host.Parameter;
import org.morv.host.ParameterList;

/**
 * Runs the ECHO task (tests/threads/echo.f) through TaskGlue.run from many
 * threads at once. Every run must end with status 0, send its own text as
 * its one message line and store it back; and no run's host calls may come
 * while another run is under way, for the library's activation state is one
 * per process. Then a run started from inside a run on the same thread must
 * be refused, and the outer run must go on undisturbed.
 *
 * <p>Usage: {@code ThreadedRuns ECHO.so THREADS RUNS_PER_THREAD}, with the
 * glue's system properties set as morv-run sets them.
 */
public final class ThreadedRuns {
  // The run whose host calls are being answered, null between runs.
  private static final AtomicReference<String> underWay = new AtomicReference<>();
  private static final List<String> faults = Collections.synchronizedList(new ArrayList<>());

  private ThreadedRuns() {}

  /** A parameter list that notes when a run's first and last host calls come. */
  private static final class WatchedList extends ParameterList {
    private final String run;

    WatchedList(String run, String text) {
      this.run = run;
      Parameter given = new Parameter("TEXT", "TEXT");
      given.putString(text);
      add(given);
      add(new Parameter("ECHOED", "ECHOED") {
        @Override
        public void putString(String v) {
          expectUnderWay(WatchedList.this.run, "stored ECHOED");
          super.putString(v);
          underWay.set(null);
        }
      });
    }

    @Override
    public int findID(String name) {
      if (name.equals("TEXT") && !underWay.compareAndSet(null, run)) {
        fault("run " + run + " began while run " + underWay.get() + " was under way");
      }
      return super.findID(name);
    }

    @Override
    protected void record(String call) {}
  }

  /** Message output that checks each line comes while its own run is under way. */
  private static class WatchedMsg extends Msg {
    private final String run;

    WatchedMsg(String run) {
      this.run = run;
    }

    @Override
    public void out(String line) {
      expectUnderWay(run, "sent a line");
      super.out(line);
    }
  }

  private static void expectUnderWay(String run, String what) {
    String current = underWay.get();
    if (!run.equals(current)) fault("run " + run + " " + what + " while run " + current + " was under way");
  }

  private static void fault(String text) {
    faults.add(text);
  }

  private static void runOnce(String task, String run) {
    WatchedList parameters = new WatchedList(run, run);
    WatchedMsg messages = new WatchedMsg(run);
    try {
      int status = TaskGlue.run(task, "echo", parameters, messages);
      String[] lines = messages.getLines();
      Object echoed = parameters.find("ECHOED").getValue();
      if (status != 0) fault("run " + run + " ended with status " + status);
      if (lines.length != 1 || !lines[0].equals(run)) {
        fault("run " + run + " sent " + String.join(" | ", lines));
      }
      if (!run.equals(echoed)) fault("run " + run + " stored " + echoed);
    } catch (GlueLoadException | RuntimeException e) {
      fault("run " + run + " raised " + e);
    }
  }

  // A host call that starts another run on the run's own thread.
  private static void runNested(String task) {
    List<String> refusals = new ArrayList<>();
    Msg nesting = new Msg() {
      @Override
      public void out(String line) {
        super.out(line);
        try {
          TaskGlue.run(task, "echo", new WatchedList("inner", "inner"), new Msg());
          fault("a run from inside a run on the same thread was not refused");
        } catch (IllegalStateException e) {
          refusals.add(e.getMessage());
        } catch (GlueLoadException e) {
          fault("the inner run raised " + e);
        }
      }
    };
    underWay.set(null);
    WatchedList outer = new WatchedList("outer", "outer");
    try {
      int status = TaskGlue.run(task, "echo", outer, nesting);
      if (status != 0) fault("the outer run ended with status " + status);
      if (!"outer".equals(outer.find("ECHOED").getValue())) {
        fault("the outer run stored " + outer.find("ECHOED").getValue());
      }
    } catch (GlueLoadException e) {
      fault("the outer run raised " + e);
    }
    if (refusals.size() != 1) fault("the inner run was refused " + refusals.size() + " times");
    else System.out.println("nested run refused: " + refusals.get(0));
  }

  /** Runs the check; exits with 1 and lists the faults when there are any. */
  public static void main(String[] args) throws Exception {
    String task = args[0];
    int threads = Integer.parseInt(args[1]);
    int runs = Integer.parseInt(args[2]);
    TaskGlue.open(System.getProperty("morv.glue"), System.getProperty("morv.report.service"),
        System.getProperty("morv.library"), false);

    CountDownLatch start = new CountDownLatch(1);
    List<Thread> workers = new ArrayList<>();
    for (int t = 0; t < threads; t++) {
      String prefix = "thread " + t + " run ";
      Thread worker = new Thread(() -> {
        try {
          start.await();
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
          return;
        }
        for (int r = 0; r < runs; r++) runOnce(task, prefix + r);
      });
      workers.add(worker);
      worker.start();
    }
    start.countDown();
    for (Thread worker : workers) worker.join();
    System.out.println(threads + " threads x " + runs + " runs done");

    runNested(task);

    if (!faults.isEmpty()) {
      System.out.println(faults.size() + " faults; the first ones:");
      for (String text : faults.subList(0, Math.min(20, faults.size()))) System.out.println("  " + text);
      System.exit(1);
    }
    System.out.println("every run met its own value, one run at a time");
  }
}
