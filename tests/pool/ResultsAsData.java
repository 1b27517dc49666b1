import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.Callable;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Consumer;
import java.util.function.Supplier;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskPool;

/**
 * What a {@link Result} holds as data, for one table of runs made in this
 * process and through a pool: its outcome and status, its message lines up
 * to its end (a crash, a STOP, a timeout, a kill, the pool's close), every
 * report it made, shown or not, the names given that the task never asked
 * for, and the values the host could not take, with why. A run made both
 * ways has the same result both ways. Each wait gives up after a bound of
 * its own and says what it waited for.
 *
 * <p>Arguments: LAUNCHER RESULTS_TASK WORK_TASK; the natives of this
 * process's runs are named by the system properties morv.glue,
 * morv.report.service and morv.library.
 */
public final class ResultsAsData {
  // A new worker is a Java VM under -Xcheck:jni.
  private static final Duration WORKERS_START = Duration.ofSeconds(60);
  // Any one run of the table, from its call, a worker's start included.
  private static final Duration RUN_ENDS = Duration.ofSeconds(60);
  // The timeout of the run that hangs: far more than its first message takes.
  private static final Duration TIMEOUT = Duration.ofSeconds(8);
  private static final String BEFORE = "before the end";
  private static final int BRIDGE = Result.STATUS_BRIDGE_ERROR;

  /** How a run of the table ends from outside, in a pool. */
  private enum Ending { NONE, TIMEOUT, KILL, CLOSE }

  /**
   * A run and what its result holds. Reports are written "IDENTIFIER
   * (STATUS) shown|not shown: text".
   */
  private record Case(String name, String entry, Map<String, Object> values,
      Result.Outcome outcome, int status, Integer twice, List<String> messages,
      List<String> reports, List<String> unused, List<Result.Refusal> refusals,
      boolean inProcess, Ending ending) {}

  private static final String DEACT_7 = "MRV_DEACT_1 (7) shown: Application exit status 7";
  private static final String DEACT_BRIDGE =
      "MRV_DEACT_1 (STATUS_BRIDGE_ERROR) shown: Application exit status STATUS_BRIDGE_ERROR";

  private static List<Case> table() {
    List<Case> cases = new ArrayList<>();
    cases.add(new Case("ok", "ANSWER", Map.of("N", 21), Result.Outcome.OK, 0, 42,
        List.of(BEFORE), List.of(), List.of(), List.of(), true, Ending.NONE));
    cases.add(new Case("a misspelt name", "ANSWER", values("N", 1, "NITERS", 5),
        Result.Outcome.OK, 0, 2, List.of(BEFORE), List.of(), List.of("NITERS"), List.of(), true,
        Ending.NONE));
    cases.add(new Case("a refused value", "ANSWER", Map.of("N", "2.5"), Result.Outcome.FAILED,
        BRIDGE, null, List.of(BEFORE), List.of(
            "MRV1_CHECKEXC_3a (STATUS_BRIDGE_ERROR) shown: Parameter N: cannot read '2.5' as"
                + " INTEGER",
            "MRV1_CHECKEXC_3 (STATUS_BRIDGE_ERROR) shown: Error obtaining parameter N",
            DEACT_BRIDGE),
        List.of(), List.of(new Result.Refusal("N", "cannot read '2.5' as INTEGER")), true,
        Ending.NONE));
    cases.add(new Case("a failed run", "ANSWER", Map.of("N", 1, "MODE", 4),
        Result.Outcome.FAILED, 7, 2, List.of(BEFORE), List.of(DEACT_7), List.of(), List.of(),
        true, Ending.NONE));
    cases.add(new Case("a refusal the task dealt with", "ANSWER", Map.of("N", "x", "MODE", 5),
        Result.Outcome.OK, 0, 0, List.of(BEFORE), List.of(
            "MRV1_CHECKEXC_3a (STATUS_BRIDGE_ERROR) not shown: Parameter N: cannot read 'x' as"
                + " INTEGER",
            "MRV1_CHECKEXC_3 (STATUS_BRIDGE_ERROR) not shown: Error obtaining parameter N"),
        List.of(), List.of(new Result.Refusal("N", "cannot read 'x' as INTEGER")), true,
        Ending.NONE));
    cases.add(new Case("a probe's reports in a failed run", "ANSWER", Map.of("MODE", 6),
        Result.Outcome.FAILED, 7, null, List.of(BEFORE), List.of(
            "MRV1_CHECKEXC_1 (STATUS_NULL_VALUE) not shown: Null value (!) for parameter PROBE",
            DEACT_7),
        List.of(), List.of(), true, Ending.NONE));
    cases.add(new Case("more reports than a result keeps", "ANSWER", Map.of("MODE", 7),
        Result.Outcome.OK, 0, null, List.of(BEFORE), Collections.nCopies(Result.KEPT_REPORTS,
            "MRV1_CHECKEXC_1 (STATUS_NULL_VALUE) not shown: Null value (!) for parameter PROBE"),
        List.of(), List.of(), true, Ending.NONE));
    cases.add(new Case("a message line that holds a line feed", "ANSWER", Map.of("MODE", 8),
        Result.Outcome.OK, 0, null, List.of(BEFORE, "two\nlines"), List.of(), List.of(),
        List.of(), true, Ending.NONE));
    cases.add(new Case("a STOP", "ANSWER", Map.of("N", 3, "MODE", 2), Result.Outcome.STOPPED,
        BRIDGE, 6, List.of(BEFORE), List.of(), List.of(), List.of(), true, Ending.NONE));
    cases.add(new Case("a host's exception", "RAISES", Map.of("N", 2, "NITERS", 1),
        Result.Outcome.HOST_FAILED, BRIDGE, 4, List.of(), List.of(), List.of("NITERS"),
        List.of(), true, Ending.NONE));
    // Only a pool's run survives these; their messages crossed as they were sent.
    cases.add(new Case("a crash", "ANSWER", Map.of("N", 1, "MODE", 1), Result.Outcome.CRASHED,
        BRIDGE, null, List.of(BEFORE), List.of(), List.of(), List.of(), false, Ending.NONE));
    cases.add(new Case("a timeout", "ANSWER", Map.of("N", 1, "MODE", 3), Result.Outcome.TIMED_OUT,
        BRIDGE, null, List.of(BEFORE), List.of(), List.of(), List.of(), false, Ending.TIMEOUT));
    cases.add(new Case("a worker killed", "ANSWER", Map.of("N", 1, "MODE", 3),
        Result.Outcome.WORKER_FAILED, BRIDGE, null, List.of(BEFORE), List.of(), List.of(),
        List.of(), false, Ending.KILL));
    cases.add(new Case("the pool closed", "ANSWER", Map.of("N", 1, "MODE", 3),
        Result.Outcome.CANCELLED, BRIDGE, null, List.of(BEFORE), List.of(), List.of(), List.of(),
        false, Ending.CLOSE));
    return cases;
  }

  private static final List<String> failures = new ArrayList<>();
  private static final ExecutorService CALLS = Executors.newCachedThreadPool(runnable -> {
    Thread thread = new Thread(runnable, "results-as-data");
    thread.setDaemon(true);
    return thread;
  });
  private static Path launcher;
  private static final Map<String, Path> TASKS = new LinkedHashMap<>();

  public static void main(String[] args) throws Exception {
    launcher = Path.of(args[0]);
    TASKS.put("ANSWER", Path.of(args[1]));
    TASKS.put("RAISES", Path.of(args[2]));
    Map<String, TaskPool> pools = new LinkedHashMap<>();
    int passed = 0;
    try {
      for (Case c : table()) {
        int before = failures.size();
        Result pooled = inPool(c, pools);
        expect(c, "in a pool", pooled);
        if (pooled != null) {
          // A message that holds a line feed is two of the run's lines.
          List<String> messageLines = new ArrayList<>();
          for (String m : pooled.messages()) messageLines.addAll(List.of(m.split("\n", -1)));
          check(c.name() + " in a pool: its messages are among its lines",
              pooled.lines().containsAll(messageLines), pooled.lines()::toString);
        }
        if (c.inProcess()) {
          Result here = within(RUN_ENDS, c.name() + " in this process",
              () -> Task.load(TASKS.get(c.entry()), c.entry()).run(c.values()));
          expect(c, "in this process", here);
          if (here != null && pooled != null) same(c.name(), here, pooled);
        }
        if (failures.size() == before) passed++;
      }
    } finally {
      for (TaskPool pool : pools.values()) pool.close();
    }
    for (String failure : failures) System.out.println("FAILED: " + failure);
    System.out.println(passed + " passed, " + (table().size() - passed) + " failed");
    System.out.flush();
    // The pools' workers end with this process, however it ends.
    Runtime.getRuntime().halt(failures.isEmpty() ? 0 : 1);
  }

  // The case's run in a pool of one worker for its entry; a closed pool's
  // run has a pool of its own.
  private static Result inPool(Case c, Map<String, TaskPool> pools) throws Exception {
    TaskPool pool = c.ending() == Ending.CLOSE ? start(c.entry())
        : pools.computeIfAbsent(c.entry(), ResultsAsData::startUnchecked);
    String what = c.name() + " in a pool";
    switch (c.ending()) {
      case TIMEOUT:
        return within(TIMEOUT.plus(RUN_ENDS), what, () -> pool.run(c.values(), TIMEOUT));
      case KILL:
      case CLOSE: {
        CountDownLatch sent = new CountDownLatch(1);
        Consumer<String> sink = line -> {
          if (line.equals(BEFORE)) sent.countDown();
        };
        CompletableFuture<Result> run = pool.submit(c.values(), null, sink);
        if (!sent.await(RUN_ENDS.toSeconds(), TimeUnit.SECONDS)) {
          fail(what + ": its first message line came within " + RUN_ENDS, "none");
          run.cancel(true);
          return null;
        }
        if (c.ending() == Ending.KILL) {
          Optional<ProcessHandle> worker = workerOf(c.entry());
          if (worker.isEmpty()) {
            fail(what + ": its worker is among this process's", "none");
            return null;
          }
          worker.get().destroyForcibly();
        } else {
          pool.close();
        }
        return within(RUN_ENDS, what + ", once ended from outside", () -> run.get());
      }
      default:
        return within(RUN_ENDS, what, () -> pool.run(c.values()));
    }
  }

  private static TaskPool start(String entry) throws Exception {
    return within(WORKERS_START, "the start of a pool for " + entry,
        () -> TaskPool.start(TASKS.get(entry), entry,
            TaskPool.Options.defaults().workers(1).launcher(launcher)));
  }

  private static TaskPool startUnchecked(String entry) {
    try {
      return start(entry);
    } catch (Exception e) {
      throw new IllegalStateException(e);
    }
  }

  // The pool's worker of the entry's task, by its command line.
  private static Optional<ProcessHandle> workerOf(String entry) {
    String task = TASKS.get(entry).toString();
    return ProcessHandle.current().descendants()
        .filter(p -> p.info().commandLine().orElse("").contains(task))
        .filter(p -> p.info().command().orElse("").endsWith("java"))
        .findFirst();
  }

  private static void expect(Case c, String how, Result r) {
    if (r == null) return;
    String what = c.name() + " " + how;
    check(what + ": outcome " + c.outcome(), r.outcome() == c.outcome(), r::toString);
    check(what + ": status " + Result.describe(c.status()), r.status() == c.status(),
        () -> Result.describe(r.status()));
    check(what + ": ok() only for OK", r.ok() == (c.outcome() == Result.Outcome.OK),
        r::toString);
    check(what + ": TWICE " + c.twice(), java.util.Objects.equals(r.value("TWICE"), c.twice()),
        () -> String.valueOf(r.value("TWICE")));
    check(what + ": messages " + c.messages(), r.messages().equals(c.messages()),
        r.messages()::toString);
    List<String> reports = new ArrayList<>();
    for (Result.Report report : r.reports()) reports.add(text(report));
    check(what + ": reports " + abridged(c.reports()), reports.equals(c.reports()),
        () -> abridged(reports));
    check(what + ": unused names " + c.unused(), r.unusedNames().equals(c.unused()),
        r.unusedNames()::toString);
    check(what + ": refusals " + c.refusals(), r.refusals().equals(c.refusals()),
        r.refusals()::toString);
    if (c.outcome() == Result.Outcome.STOPPED) {
      check(what + ": STOP 4", r.stopCode() == 4, () -> Integer.toString(r.stopCode()));
    }
    if (!c.outcome().hasStatus() && c.outcome() != Result.Outcome.STOPPED) {
      check(what + ": the failure says what happened", r.failure() != null, r::toString);
    }
  }

  // A run made both ways gives the same data both ways.
  private static void same(String name, Result here, Result pooled) {
    List<Object> a = data(here);
    List<Object> b = data(pooled);
    check(name + ": the same result in this process and in a pool", a.equals(b),
        () -> a + " here, " + b + " in a pool");
  }

  private static List<Object> data(Result r) {
    return List.of(r.outcome(), r.status(), r.statusName(), r.stopCode(), r.messages(),
        r.reports(), r.unusedNames(), r.refusals(), r.values().toString());
  }

  // A list as a person reads it in a failure: its first few, and how many.
  private static String abridged(List<String> list) {
    return list.size() <= 5 ? list.toString()
        : list.subList(0, 5) + " and " + (list.size() - 5) + " more";
  }

  private static String text(Result.Report report) {
    return report.identifier() + " (" + Result.statusName(report.status()) + ") "
        + (report.shown() ? "shown" : "not shown") + ": " + report.text();
  }

  private static Map<String, Object> values(Object... pairs) {
    Map<String, Object> values = new LinkedHashMap<>();
    for (int i = 0; i < pairs.length; i += 2) values.put((String) pairs[i], pairs[i + 1]);
    return values;
  }

  private static <T> T within(Duration bound, String what, Callable<T> call) throws Exception {
    Future<T> done = CALLS.submit(call);
    try {
      return done.get(bound.toMillis(), TimeUnit.MILLISECONDS);
    } catch (TimeoutException e) {
      done.cancel(true);
      fail(what + " ended within " + bound, "it had not");
      return null;
    } catch (java.util.concurrent.ExecutionException e) {
      fail(what + " gave a result", String.valueOf(e.getCause()));
      return null;
    }
  }

  private static void check(String what, boolean ok, Supplier<String> got) {
    if (!ok) fail(what, got.get());
  }

  private static void fail(String what, String got) {
    failures.add(what + " (got " + got + ")");
  }
}
