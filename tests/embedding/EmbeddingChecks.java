import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.concurrent.Callable;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.Result;
import org.morv.embedding.RunLines;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TypedText;
import org.morv.embedding.Value;

/**
 * The embedding API against real tasks built by gfortran: values of every
 * Java type in and out, statuses and their names, messages, parameters
 * made on demand, and the errors a caller can make, each told before
 * anything runs. Prints one line per failed check and exits with 1 if any.
 *
 * <p>Usage: {@code EmbeddingChecks WORK_DIR TASK.so...}, with the native
 * libraries' system properties set as morv-run sets them; a task is named
 * by its file name without {@code .so}.
 */
public final class EmbeddingChecks {
  private static final List<String> failures = new ArrayList<>();
  private static final Map<String, Path> tasks = new HashMap<>();
  private static Path work;

  private EmbeddingChecks() {}

  /** One run and what it must give. */
  private record RunCase(String name, String task, String entry, Map<String, ?> given,
      String statusName, List<String> messages, Map<String, Object> stored) {}

  private static Map<String, Object> values(Object... namesAndValues) {
    Map<String, Object> values = new LinkedHashMap<>();
    for (int i = 0; i < namesAndValues.length; i += 2) {
      values.put((String) namesAndValues[i], namesAndValues[i + 1]);
    }
    return values;
  }

  private static final List<RunCase> RUNS = List.of(
      new RunCase("every scalar type", "scalars", "SCALARS",
          values("N", 21, "X", 1.25f, "D", 0.5, "FLAG", true, "TEXT", "hello, world"), "0", List.of(),
          values("N", 42, "X", 2.5f, "D", 0.25, "FLAG", false, "TEXT", "[hello, world]")),
      new RunCase("a Long, a Double for a REAL, text for numbers", "scalars", "SCALARS",
          values("N", 21L, "X", 1.25, "D", "5D-1", "FLAG", "yes", "TEXT", "x"), "0", List.of(),
          values("N", 42, "X", 2.5f, "D", 0.25, "FLAG", false, "TEXT", "[x]")),
      new RunCase("names in any case, stored under the name as given", "scalars", "scalars",
          values("n", 1, "x", 1f, "d", 1.0, "Flag", false, "text", "t"), "0", List.of(),
          values("n", 2, "x", 2f, "d", 0.5, "Flag", true, "text", "[t]")),
      new RunCase("every array type", "arrays", "ARRAYS",
          values("INTS", new int[] {1, -2, 3}, "REALS", new float[] {0.5f, 1.5f},
              "DOUBLES", new double[] {1e300, -2.25}, "FLAGS", new boolean[] {true, false, false},
              "WORDS", new String[] {"Smith, J", "alpha", "beta"}), "0", List.of(),
          values("RINTS", new int[] {3, -2, 1}, "RREALS", new float[] {1.5f, 0.5f},
              "RDOUBLES", new double[] {-2.25, 1e300}, "RFLAGS", new boolean[] {false, false, true},
              "RWORDS", new String[] {"beta", "alpha", "Smith, J"})),
      new RunCase("long[], one element, text split at commas", "arrays", "ARRAYS",
          values("INTS", new long[] {7, -8}, "REALS", new float[] {2f}, "DOUBLES", "1.5, 2.5",
              "FLAGS", "T,F", "WORDS", new String[] {"one"}), "0", List.of(),
          values("RINTS", new int[] {-8, 7}, "RREALS", new float[] {2f},
              "RDOUBLES", new double[] {2.5, 1.5}, "RFLAGS", new boolean[] {false, true},
              "RWORDS", new String[] {"one"})),
      new RunCase("typed text: a double quote never closed in an array", "arrays", "ARRAYS",
          values("INTS", 1, "REALS", 1f, "DOUBLES", 1.0, "FLAGS", true,
              "WORDS", TypedText.of("O\"Brien,Smith")), "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("a String read as an array: its double quote never closed", "arrays", "ARRAYS",
          values("INTS", 1, "REALS", 1f, "DOUBLES", 1.0, "FLAGS", true, "WORDS", "a\"b"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("typed text: quoted elements, \\u in either case", "arrays", "ARRAYS",
          values("INTS", 1, "REALS", 1f, "DOUBLES", 1.0, "FLAGS", true,
              "WORDS", TypedText.of("\"O\"\"Brien\",E\"caf\\u00e9\",E\"caf\\u00E9\"")),
          "0", List.of(),
          values("RINTS", new int[] {1}, "RREALS", new float[] {1f}, "RDOUBLES", new double[] {1.0},
              "RFLAGS", new boolean[] {true},
              "RWORDS", new String[] {"caf\u00e9", "caf\u00e9", "O\"Brien"})),
      new RunCase("typed text: one text with a double quote, as it stands", "scalars", "SCALARS",
          values("N", 1, "X", 1f, "D", 1.0, "FLAG", true, "TEXT", TypedText.of("O\"Brien")), "0",
          List.of(), values("N", 2, "X", 2f, "D", 0.5, "FLAG", false, "TEXT", "[O\"Brien]")),
      new RunCase("text with a NUL and surrogates alone, paired and not", "scalars", "SCALARS",
          values("N", 1, "X", 1f, "D", 1.0, "FLAG", true, "TEXT", "a\u0000b\uD800c\uDC00\uD83D\uDE00"),
          "0", List.of(),
          values("N", 2, "X", 2f, "D", 0.5, "FLAG", false, "TEXT",
              "[a\u0000b\uD800c\uDC00\uD83D\uDE00]")),
      new RunCase("typed text: blanks around values, the escaped form", "scalars", "SCALARS",
          values("N", TypedText.of(" 21\t"), "X", TypedText.of("\t1.25 "), "D", TypedText.of(" 5D-1"),
              "FLAG", TypedText.of("yes "), "TEXT", TypedText.of(" E\"a\\u0000\\\\b\" ")), "0",
          List.of(), values("N", 42, "X", 2.5f, "D", 0.25, "FLAG", false, "TEXT", "[a\u0000\\b]")),
      new RunCase("typed text: the null value with blanks around it", "scalars", "SCALARS",
          values("N", TypedText.of(" ! "), "X", 1f, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_NULL_VALUE", List.of(), values()),
      new RunCase("a subnormal REAL is kept", "scalars", "SCALARS",
          values("N", 1, "X", TypedText.of("1e-45"), "D", 4.9e-324, "FLAG", true, "TEXT", "t"),
          "0", List.of(), values("N", 2, "X", 2.8e-45f, "D", 0.0, "FLAG", false, "TEXT", "[t]")),
      new RunCase("a REAL that would be 0", "scalars", "SCALARS",
          values("N", 1, "X", TypedText.of("1e-50"), "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("a Double that would be 0 as a REAL", "scalars", "SCALARS",
          values("N", 1, "X", 1e-50, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("a Double too large for a REAL", "scalars", "SCALARS",
          values("N", 1, "X", 1e39, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("a DOUBLE PRECISION that would be 0", "scalars", "SCALARS",
          values("N", 1, "X", 1f, "D", TypedText.of("1D-400"), "FLAG", true, "TEXT", "t"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("the null value", "scalars", "SCALARS",
          values("N", Value.NULL, "X", 1f, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_NULL_VALUE", List.of(), values()),
      new RunCase("the abort value", "scalars", "SCALARS",
          values("N", 1, "X", Value.ABORT, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_ABORT_VALUE", List.of(), values()),
      new RunCase("text that is not a number", "scalars", "SCALARS",
          values("N", "twelve", "X", 1f, "D", 1.0, "FLAG", true, "TEXT", "t"),
          "STATUS_BRIDGE_ERROR", List.of(), values()),
      new RunCase("more values than the task takes", "arrays", "TOOFEW",
          values("INTS", new int[] {1, 2, 3, 4}), "STATUS_TOO_MANY_VALUES", List.of(), values()),
      new RunCase("a dynamic default serves for a parameter not given", "area", "AREA",
          values("WIDTH", 3f), "0", List.of(), values("AREA", 3f)),
      new RunCase("a value given overrides the dynamic default", "area", "AREA",
          values("width", 3, "HEIGHT", 2), "0", List.of(), values("AREA", 6f)),
      new RunCase("a null value the task deals with", "area", "AREA",
          values("WIDTH", 3f, "HEIGHT", Value.NULL), "0", List.of(), values("AREA", 9f)),
      new RunCase("no value and no dynamic default", "area", "AREA",
          values("HEIGHT", 2f), "STATUS_NULL_VALUE", List.of(), values()),
      new RunCase("message lines in order", "messages", "GREET", values("COUNT", 3), "0",
          List.of("line 1: hello, world", "line 2: hello, world", "line 3: hello, world", "",
              "done, with an error line"), values()),
      new RunCase("a task's own status", "badend", "BADEND", values(), "42", List.of(), values()),
      new RunCase("an entry with an underscore", "nothing", "no_op", values(), "0", List.of(),
          values()),
      new RunCase("the example, clipped", "stats", "STATS",
          values("DATA", new double[] {10.1, 9.9, 10.3, 10.0, 9.8, 10.2, 12.5}, "CLIP", 2f), "0",
          List.of("data: clipped at 2.0 sigma", "  values =          7    kept  =          6",
              "  mean   =    10.0500    sigma =     0.1871",
              "  range  =     9.8000    to        10.3000"),
          values("MEAN", 10.049999999999999, "SIGMA", 0.18708286933869686, "NGOOD", 6,
              "RANGE", new double[] {9.8, 10.3}, "CLIPPED", true)));

  private static void checkRuns() throws TaskLoadException {
    for (RunCase c : RUNS) {
      Result result = Task.load(tasks.get(c.task()), c.entry()).run(c.given());
      expect(c.name() + ": status", c.statusName(), result.statusName());
      expect(c.name() + ": ok", c.statusName().equals("0"), result.ok());
      expect(c.name() + ": messages", c.messages(), result.messages());
      expect(c.name() + ": stored", c.stored(), result.values());
      expect(c.name() + ": not stopped", false, result.stopped());
    }
  }

  private static void checkStatusNames() {
    expect("status name of 0x08AA83FB", "STATUS_BRIDGE_ERROR", Result.statusName(0x08AA83FB));
    expect("status name of 0x08AA8373", "STATUS_TOO_MANY_VALUES", Result.statusName(0x08AA8373));
    expect("status name of 0x08BE833B", "STATUS_NULL_VALUE", Result.statusName(0x08BE833B));
    expect("status name of 0x08BE8343", "STATUS_ABORT_VALUE", Result.statusName(0x08BE8343));
    expect("status name of 0", "0", Result.statusName(0));
    expect("status name of -7", "-7", Result.statusName(-7));
  }

  // A result is the caller's own: changing what it gave changes nothing.
  private static void checkResultImmutable() throws TaskLoadException {
    int[] given = {1, 2, 3};
    Result result = Task.load(tasks.get("arrays"), "ARRAYS").run(values("INTS", given,
        "REALS", new float[] {1f}, "DOUBLES", new double[] {1}, "FLAGS", new boolean[] {true},
        "WORDS", new String[] {"w"}));
    given[0] = 99;
    ((int[]) result.values().get("RINTS"))[0] = 99;
    ((int[]) result.value("rints"))[1] = 99;
    expect("stored array after changes", new int[] {3, 2, 1}, result.value("RINTS"));
    expect("value of a name not stored", null, result.value("INTS"));
    fails("adding a message line", UnsupportedOperationException.class, null,
        () -> result.messages().add("x"));
    fails("adding a value", UnsupportedOperationException.class, null,
        () -> result.values().put("X", 1));
  }

  // A run keeps its first and last message lines within their bound, and
  // its sink sees every line: GREET sends COUNT lines, a blank one and an
  // error line.
  private static void checkBoundedMessages() throws TaskLoadException {
    Task greet = Task.load(tasks.get("messages"), "GREET");
    for (int count : new int[] {3, 5000, 1_000_000}) {
      String what = "a run of " + count + " message lines";
      long[] seen = {0};
      Result result = greet.run(values("COUNT", count), line -> seen[0]++);
      long sent = count + 2;
      boolean allKept = count * "line 1: hello, world".length() < 2 * RunLines.KEPT_BYTES;
      String gap = RunLines.gapLine(result.linesLeftOut());
      expect(what + ": lines seen by its sink", sent, seen[0]);
      expect(what + ": every line kept", allKept, result.linesLeftOut() == 0);
      expect(what + ": lines kept and left out", sent,
          result.messages().stream().filter(line -> !line.equals(gap)).count()
              + result.linesLeftOut());
      expect(what + ": a line in place of those left out", !allKept,
          result.messages().contains(gap));
      expect(what + ": its first line", "line 1: hello, world", result.messages().get(0));
      expect(what + ": its last line", "done, with an error line",
          result.messages().get(result.messages().size() - 1));
      expect(what + ": its lines are its messages", result.messages(), result.lines());
      long bytes = result.messages().stream().mapToLong(line -> line.length() + 1).sum();
      expect(what + ": within the bound", true,
          bytes <= 2 * RunLines.KEPT_BYTES + gap.length() + 1);
    }
  }

  // Mistakes in the values are told before anything runs.
  private static void checkGivenValues() throws TaskLoadException {
    Task greet = Task.load(tasks.get("messages"), "GREET");
    Map<String, Object> javaNull = new HashMap<>();
    javaNull.put("WHO", null);
    Object[][] cases = {
      {values("2X", 1), "'2X' is not a parameter name"},
      {values("WHO", "a", "who", "b"), "parameter who is given twice"},
      {values("COUNT", 1L << 40), "parameter COUNT: 1099511627776 does not fit a Fortran INTEGER"},
      {values("COUNT", new long[] {1, -1L << 33}), "does not fit a Fortran INTEGER"},
      {values("WHO", new StringBuilder("x")), "parameter WHO can't be given a java.lang.StringBuilder"},
      {values("WHO", new Integer[] {1}), "can't be given a java.lang.Integer[]"},
      {values("WHO", new String[] {"a", null}), "can't be given a String[] holding null"},
      {javaNull, "can't be given Java's null (Value.NULL is the null value)"},
    };
    for (Object[] c : cases) {
      @SuppressWarnings("unchecked")
      Map<String, Object> given = (Map<String, Object>) c[0];
      fails("run with " + given.keySet() + " " + show(given), IllegalArgumentException.class,
          (String) c[1], () -> greet.run(given));
    }
  }

  private static void checkLoadErrors() throws IOException {
    Path text = work.resolve("not-a-task.so");
    Files.writeString(text, "not a shared object\n");
    Path otherWordSize = work.resolve("other-word-size.so");
    Files.write(otherWordSize, elfHeader(!"64".equals(System.getProperty("sun.arch.data.model"))));
    String other = "64".equals(System.getProperty("sun.arch.data.model")) ? "32" : "64";
    Object[][] cases = {
      {work.resolve("nosuch.so"), "NOTHING", "task file " + work.resolve("nosuch.so") + " does not exist"},
      {work, "NOTHING", " is not a file"},
      {text, "NOTHING", text + " is not a shared object (not an ELF file)"},
      {otherWordSize, "NOTHING", otherWordSize + " is a " + other + "-bit task and this Java VM is"},
      {tasks.get("nothing"), "NOSUCH", "nothing.so has no entry NOSUCH; its entries are NOTHING, NO_OP"},
      {tasks.get("nothing"), "NO_SUCH", "nothing.so has no entry NO_SUCH; its entries are NOTHING, NO_OP"},
      {tasks.get("misspelt"), "MISSPELT",
        "misspelt.so calls morv_gte0i_, which the morv library does not have (MORV_GTE0I:"
            + " MORV_GET0I is meant?)"},
      {tasks.get("module"), "modtask", "module.so has no entry MODTASK: MODTASK is a procedure of"
          + " the module TASKS (symbol __tasks_MOD_modtask), which has no name that a caller outside"
          + " Fortran can use; make it an external subroutine: put SUBROUTINE MODTASK(STATUS) after"
          + " END MODULE TASKS, with USE TASKS inside it where it needs the module"},
    };
    for (Object[] c : cases) {
      fails("load of " + c[1] + " from " + c[0], TaskLoadException.class, (String) c[2],
          () -> Task.load((Path) c[0], (String) c[1]));
    }
    fails("load of entry '2X'", IllegalArgumentException.class, "'2X' is not a Fortran subroutine name",
        () -> Task.load(tasks.get("nothing"), "2X"));
  }

  // The first bytes of an ELF shared object of the other word size.
  private static byte[] elfHeader(boolean wide) {
    ByteBuffer header = ByteBuffer.allocate(wide ? 64 : 52).order(ByteOrder.LITTLE_ENDIAN);
    header.putInt(0x464C457F).put((byte) (wide ? 2 : 1)).put((byte) 1).put((byte) 1);
    header.putShort(16, (short) 3);
    return header.array();
  }

  // Before anything is loaded: where the native libraries are looked for.
  private static void checkNativeLibraries() {
    String[] names = {NativeLibraries.GLUE_PROPERTY, NativeLibraries.REPORT_SERVICE_PROPERTY,
        NativeLibraries.LIBRARY_PROPERTY};
    String[] saved = new String[names.length];
    for (int i = 0; i < names.length; i++) saved[i] = System.clearProperty(names[i]);
    fails("finding the libraries without properties, outside an install", TaskLoadException.class,
        "cannot find morv's native libraries: this jar is not part of a morv install (a jar from"
            + " a Maven repository is not); name the install's prefix with -Dmorv.home=PREFIX or"
            + " MORV_HOME=PREFIX, set the system properties morv.glue,",
        NativeLibraries::find);
    // A prefix named is taken over the jar's place, and told when it is none.
    Path notInstalled = Paths.get("no-such-install").toAbsolutePath();
    System.setProperty(NativeLibraries.HOME_PROPERTY, notInstalled.toString());
    fails("finding the libraries in a morv.home that is no install", TaskLoadException.class,
        "the system property morv.home names " + notInstalled + ", which has no lib/",
        NativeLibraries::find);
    expect("morv.home is the install's prefix", notInstalled, NativeLibraries.installPrefix());
    System.clearProperty(NativeLibraries.HOME_PROPERTY);
    System.setProperty(names[0], saved[0]);
    fails("finding the libraries with one property", TaskLoadException.class,
        "morv.report.service, morv.library are not set", NativeLibraries::find);
    for (int i = 0; i < names.length; i++) System.setProperty(names[i], saved[i]);

    NativeLibraries good = NativeLibraries.of(Paths.get(saved[0]), Paths.get(saved[1]),
        Paths.get(saved[2]));
    Path nothing = tasks.get("nothing");
    fails("loading with a glue that is not there", TaskLoadException.class,
        "cannot load the host glue " + work.resolve("nosuch-glue.so"), () -> Task.load(nothing, "NOTHING",
            NativeLibraries.of(work.resolve("nosuch-glue.so"), good.reportService(), good.library())));
    fails("loading with a morv library that is not there", TaskLoadException.class,
        "cannot load the morv library " + work.resolve("nosuch-morv.so"), () -> Task.load(nothing,
            "NOTHING", NativeLibraries.of(good.glue(), good.reportService(), work.resolve("nosuch-morv.so"))));
    fails("the first good load", null, null, () -> Task.load(nothing, "NOTHING", good));
    fails("a load with other libraries", IllegalStateException.class,
        "morv's native libraries are loaded once per process", () -> Task.load(nothing, "NOTHING",
            good.showingReports()));
  }

  // Runs of one Task from many threads: each meets its own value.
  private static void checkThreads() throws Exception {
    Task echo = Task.load(tasks.get("echo"), "ECHO");
    List<String> wrong = Collections.synchronizedList(new ArrayList<>());
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < 4; t++) {
      int thread = t;
      threads.add(new Thread(() -> {
        for (int r = 0; r < 100; r++) {
          String text = "thread " + thread + " run " + r;
          Result result = echo.run(Map.of("TEXT", text));
          if (!result.ok() || !text.equals(result.value("ECHOED"))
              || !result.messages().equals(List.of(text))) {
            wrong.add(text + ": " + result + " " + result.messages());
          }
        }
      }));
    }
    for (Thread thread : threads) thread.start();
    for (Thread thread : threads) thread.join();
    expect("runs from 4 threads that met another's value", List.of(), wrong);
  }

  /** Runs every check; exits with 1 when one fails. */
  public static void main(String[] args) throws Exception {
    work = Paths.get(args[0]);
    Files.createDirectories(work);
    for (int i = 1; i < args.length; i++) {
      Path task = Paths.get(args[i]);
      tasks.put(task.getFileName().toString().replaceFirst("\\.so$", ""), task);
    }
    checkNativeLibraries();
    checkStatusNames();
    checkRuns();
    checkResultImmutable();
    checkBoundedMessages();
    checkGivenValues();
    checkLoadErrors();
    checkThreads();
    if (!failures.isEmpty()) {
      System.out.println(failures.size() + " checks failed");
      System.exit(1);
    }
    System.out.println("every check passed");
  }

  private static void expect(String what, Object expected, Object actual) {
    if (!same(expected, actual)) {
      failures.add(what);
      System.out.println("FAIL " + what + ": expected " + show(expected) + ", got " + show(actual));
    }
  }

  // Fails unless the call raises the exception named (none: raises nothing)
  // with a message that holds the text.
  private static void fails(String what, Class<? extends Exception> expected, String text,
      Callable<?> call) {
    try {
      call.call();
      if (expected != null) expect(what + " raises", expected.getSimpleName(), "nothing");
    } catch (Exception e) {
      String got = e.getClass().getSimpleName() + ": " + e.getMessage();
      if (expected == null || !expected.isInstance(e)
          || (text != null && (e.getMessage() == null || !e.getMessage().contains(text)))) {
        expect(what + " raises", expected == null ? "nothing" : expected.getSimpleName() + " with '"
            + text + "'", got);
      }
    }
  }

  // Equal values of the same type; arrays and maps by their elements.
  private static boolean same(Object expected, Object actual) {
    if (expected instanceof Map && actual instanceof Map) {
      List<?> expectedKeys = new ArrayList<>(((Map<?, ?>) expected).keySet());
      List<?> actualKeys = new ArrayList<>(((Map<?, ?>) actual).keySet());
      if (!expectedKeys.equals(actualKeys)) return false;
      for (Object key : expectedKeys) {
        if (!same(((Map<?, ?>) expected).get(key), ((Map<?, ?>) actual).get(key))) return false;
      }
      return true;
    }
    return Objects.deepEquals(expected, actual);
  }

  private static String show(Object value) {
    if (value instanceof Map) {
      List<String> entries = new ArrayList<>();
      ((Map<?, ?>) value).forEach((k, v) -> entries.add(k + "=" + show(v)));
      return "{" + String.join(", ", entries) + "}";
    }
    if (value != null && value.getClass().isArray()) {
      String text = Arrays.deepToString(new Object[] {value});
      return value.getClass().getComponentType().getSimpleName() + text.substring(1, text.length() - 1);
    }
    return value instanceof String ? '"' + (String) value + '"'
        : value == null ? "null" : value + " (" + value.getClass().getSimpleName() + ")";
  }
}
