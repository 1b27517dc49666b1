package org.morv.runner;

import java.io.File;
import java.io.IOException;
import java.math.BigDecimal;
import java.math.RoundingMode;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.time.Duration;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.morv.batch.Batch;
import org.morv.batch.BatchMerge;
import org.morv.embedding.EmbeddedParameterList;
import org.morv.embedding.Names;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.SharedObject;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TypedText;
import org.morv.files.Console;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.files.Utf8;
import org.morv.files.ValuesFile;
import org.morv.glue.ElfFile;
import org.morv.glue.TaskGlue;
import org.morv.host.Parameter;

/**
 * morv-run: runs one Fortran task with parameters from the command line,
 * prints its messages, then the values it stored as NAME=VALUE lines.
 */
public final class TaskRunner {
  public static final String PROGRAM = "morv-run";

  private static final String USAGE =
      "Usage: morv-run [options] TASK.so ENTRY [NAME=VALUE ...]\n"
          + "       morv-run --batch TABLE [-j N] [options] TASK.so ENTRY [NAME=VALUE ...]\n"
          + "       morv-run [-o FILE] --merge PART...\n"
          + "       morv-run --list TASK.so\n"
          + "Runs SUBROUTINE ENTRY(STATUS) of the shared object TASK.so with the parameters\n"
          + "given; prints the task's messages, then the values it stored as NAME=VALUE.\n"
          + "Options go before TASK.so; a long option may take its value as --name=VALUE.\n"
          + "\n"
          + "Values:\n"
          + "  !            the null value        !!   the abort value\n"
          + "  1,2,3        an array: commas outside double quotes separate elements\n"
          + "  \"a, b\",c     double quotes keep a text or an element as it is, with\n"
          + "               blanks and commas; \"\" inside them is one double quote\n"
          + "  E\"a\\u0000b\"  the same, where \\\\ is a backslash and \\uXXXX the UTF-16\n"
          + "               unit XXXX (for a NUL or an unpaired surrogate)\n"
          + "  CHARACTER    any text; read as one value, text without double quotes is\n"
          + "               taken whole (commas too), and one quoted text without them\n"
          + "  INTEGER      -12, +7 (32-bit)\n"
          + "  REAL, DOUBLE PRECISION  1.5, -2.5E3, 1D-3, .5, Inf, -Infinity, NaN;\n"
          + "               a finite value too large for the type is refused, and so\n"
          + "               is one that is not 0 but would be 0 in it (1e-50 for REAL)\n"
          + "  LOGICAL      T, F, TRUE, FALSE, Y, N, YES, NO, .TRUE., .FALSE., .T., .F.\n"
          + "               (any case)\n"
          + "Blanks (spaces and tabs) around a value, or an element, outside double\n"
          + "quotes are not part of it, whatever its type: C=\"  a \" keeps them.\n"
          + "Results are printed in the same form, so that they read back as themselves:\n"
          + "a text is written in double quotes (a double quote inside doubled) when it\n"
          + "would read back differently as it stands (!, !!, blanks at its ends,\n"
          + "commas, double quotes, control characters, an empty array element), and\n"
          + "as E\"...\" when it holds a NUL or an unpaired surrogate.\n"
          + "A parameter the task asks for that is not given has no value; a dynamic\n"
          + "default set by the task then serves as its value.\n"
          + "\n"
          + "%s"
          + "\n"
          + "Exit status:\n"
          + "%s"
          + "\n"
          + "Environment:\n"
          + "  MORV_JAVA          the java to run (of the task's word size)\n"
          + "  MORV_JAVA_OPTIONS  further options for the Java VM\n"
          + "  MORV_CRASH_DIR     where the Java VM's crash log of a crashed task goes, a\n"
          + "                     folder of yours that no one else may write (default\n"
          + "                     $XDG_STATE_HOME/morv/crashes, or ~/.local/state/morv/\n"
          + "                     crashes; without a home, a folder of yours under\n"
          + "                     $XDG_RUNTIME_DIR or $TMPDIR); a log holds the command\n"
          + "                     line: give secret values with -f\n"
          + "  MORV_CRASH_KEEP    how many crash logs that folder keeps (default 20;\n"
          + "                     0 keeps none)\n"
          + "  MORV_GDB           the gdb that --gdb runs (default gdb)\n"
          + "  TMPDIR             where temporary files go (default /tmp)\n";


  /** A command line that can't be run; its message says why. */
  /** What the command line asks for. */
  public static final class Request {
    public String task;
    public String entry;
    // The -f files, in the order given; a later one wins for a name given twice.
    final List<String> valuesFiles = new ArrayList<>();
    String resultsFile;
    public boolean showReports;
    public String batchTable;
    public int jobs = 1;
    public boolean fresh;
    public String slice;
    public String messagesFile;
    // --messages, checked before anything runs; null for standard error.
    public ResultsFile messagesOutput;
    public boolean resume;
    // A row that runs longer is ended; null: no limit.
    public Duration rowTimeout;
    boolean merge;
    final List<String> parts = new ArrayList<>();
    boolean help;
    boolean version;
    boolean list;
    // --gdb: the launcher runs this run under gdb; here it only rules out a batch.
    boolean gdb;
    // Given values by name, in the order given; the keys keep the typed case.
    final Map<String, String> values = new LinkedHashMap<>();
  }

  private TaskRunner() {}

  public static void main(String[] args) {
    if (args.length == 1 && args[0].equals(WarmUp.FLAG)) System.exit(WarmUp.run());
    keepCrashFolderPrivate();
    int exit;
    try {
      exit = run(args).code;
    } catch (RuntimeException | Error e) {
      error("internal error: " + e);
      exit = ExitStatus.HOST.code;
    }
    System.exit(exit);
  }

  static ExitStatus run(String[] args) {
    Request request;
    List<Given> givens;
    ResultsFile results = null;
    try {
      Arguments.check(args);
      request = parse(args);
      if (request.help) {
        Console.OUT.print(String.format(USAGE, Options.HELP, ExitStatus.table()));
        return outputStatus(ExitStatus.OK);
      }
      if (request.version) {
        Console.OUT.print(Version.text());
        return outputStatus(ExitStatus.OK);
      }
      if (request.list) return listEntries(request.task);
      results = checkOutputs(request);
      if (request.merge) return BatchMerge.run(request.parts, results);
      if (request.batchTable != null) return runBatch(request, results);
      givens = givenValues(request);
    } catch (UsageException e) {
      error(e.getMessage());
      Console.ERR.line("Try 'morv-run --help'.");
      return ExitStatus.USAGE;
    }

    String entry = request.entry.toUpperCase(Locale.ROOT);
    String taskPath;
    try {
      taskPath = checkTask(request.task);
    } catch (LoadFailure e) {
      error(e.getMessage());
      if (results != null) results.removeStale();
      return ExitStatus.LOAD;
    }

    // The run is the embedding API's, on this thread; its message lines go
    // to standard output as the task sends them.
    Map<String, Object> values = new LinkedHashMap<>();
    for (Given given : givens) values.put(given.name, TypedText.of(given.value));
    Result result;
    try {
      NativeLibraries natives = NativeLibraries.of(Path.of(property("morv.glue")),
          Path.of(property("morv.report.service")), Path.of(property("morv.library")));
      Task task = Task.load(Path.of(taskPath), request.entry,
          request.showReports ? natives.showingReports() : natives);
      reportCrashes(results == null ? null : results.removeOnCrash());
      result = task.run(values, new java.util.function.Consumer<String>() {
        @Override
        public void accept(String line) {
          Console.OUT.line(line);
        }
      });
    } catch (TaskLoadException e) {
      error(loadMessage(e.getMessage(), request.task, entry));
      if (results != null) results.removeStale();
      return ExitStatus.LOAD;
    } catch (IllegalStateException e) {
      // A shared object that would not load after all (a library it needs).
      boolean load = e.getCause() instanceof TaskLoadException;
      error(load ? loadMessage(e.getMessage(), request.task, entry) : e.getMessage());
      if (results != null) results.removeStale();
      return load ? ExitStatus.LOAD : ExitStatus.HOST;
    }

    RunRecord record = result.record();
    if (result.end() == Result.End.HOST_FAILED) {
      // What the task stored until its host call failed is still written.
      error(result.failure());
      writeOut(resultsText(record), results);
      return ExitStatus.HOST;
    }
    ExitStatus written = writeOut(resultsText(record), results);
    if (written != ExitStatus.OK) return written;
    hintUnused(givens, record, entry, result.ok());
    if (result.stopped()) {
      error(stopped(entry, result.stopCode()) + "; the values it stored until then are kept"
          + " (end a task with RETURN)");
      hintUnvalued(record);
      return outputStatus(ExitStatus.STOPPED);
    }
    int status = result.status();
    if (status == 0) return outputStatus(ExitStatus.OK);

    error(ended(entry, status));
    hintUnvalued(record);
    return outputStatus(ExitStatus.of(status));
  }

  // After a run that failed, whose reports are shown: the parameters they
  // name as read without a value, and not given. A read in a probe
  // (MORV_GREF) is the task's own business, and its reports are not shown.
  private static void hintUnvalued(RunRecord record) {
    for (String name : record.unvalued) {
      error("parameter " + name + " has no value: give " + name + "=VALUE");
    }
  }

  private static ExitStatus runBatch(Request request, ResultsFile results) throws UsageException {
    List<String[]> common = new ArrayList<>();
    for (Given given : givenValues(request)) common.add(new String[] {given.name, given.value});
    String taskPath;
    try {
      taskPath = checkTask(request.task);
    } catch (LoadFailure e) {
      error(e.getMessage());
      if (results != null) results.removeStale();
      return ExitStatus.LOAD;
    }
    return Batch.run(request, common, results, taskPath);
  }

  // The outputs checked, and refused when one is an input or another
  // output, before anything runs. The -f file may be the results file: it
  // is read whole before the run, and never removed.
  // --list: the task's entries, one a line, as ENTRY takes them.
  private static ExitStatus listEntries(String name) {
    File task = new File(name);
    if (!task.isFile()) {
      error("task file " + name + (task.exists() ? " is not a file" : " does not exist"));
      return ExitStatus.LOAD;
    }
    List<String> entries;
    try {
      entries = SharedObject.read(task.toPath()).fortranEntries();
    } catch (TaskLoadException e) {
      error(e.getMessage());
      return ExitStatus.LOAD;
    }
    if (entries.isEmpty()) warn(name + " defines no Fortran subroutine");
    for (String entry : entries) Console.OUT.line(entry);
    return outputStatus(ExitStatus.OK);
  }

  private static ResultsFile checkOutputs(Request request) throws UsageException {
    ResultsFile results = request.resultsFile == null ? null : ResultsFile.check(request.resultsFile);
    ResultsFile messages = request.messagesFile == null ? null
        : ResultsFile.check(request.messagesFile, "messages");
    request.messagesOutput = messages;
    Map<String, Path> inputs = new LinkedHashMap<>();
    if (request.merge) {
      for (String part : request.parts) inputs.put("the part " + part, Path.of(part));
    } else {
      if (request.task != null) inputs.put("the task file " + request.task, Path.of(request.task));
      if (request.batchTable != null && !request.batchTable.equals(ValuesFile.STANDARD_INPUT)) {
        inputs.put("the table " + request.batchTable, Path.of(request.batchTable));
      }
    }
    List<ResultsFile> outputs = new ArrayList<>();
    outputs.add(results != null || messages == null ? results : ResultsFile.check("-"));
    outputs.add(messages);
    ResultsFile.refuseOverlap(inputs, outputs);
    for (String file : request.valuesFiles) {
      if (file.equals(ValuesFile.STANDARD_INPUT)) continue;
      Path values = Path.of(file);
      ResultsFile.refuseOverlap(Map.of("the values file " + file, values),
          java.util.Collections.singletonList(messages));
      if (results != null && results.isSameFile(values)) results.keepAsInput();
    }
    return results;
  }

  /**
   * From now on a crash of the task ends the process as morv-run tells it:
   * one line, the Java VM's crash log where the launcher put it (the newest
   * MORV_CRASH_KEEP kept there); removeOnCrash (a stale results file) removed.
   */
  static void reportCrashes(String removeOnCrash) {
    TaskGlue.reportCrashes(PROGRAM, crashLog(), removeOnCrash, ExitStatus.CRASHED.code);
  }

  /** What a run's end says of a task that ended the process. */
  public static String stopped(String entry, int code) {
    return entry + " ended the process with STOP (code " + code + ") before it returned";
  }

  /** What a run's end says of a task that ended with a status that is not 0. */
  public static String ended(String entry, int status) {
    return entry + " ended with status " + Result.describe(status);
  }

  /** Why a task can't be run: the file, its word size. */
  private static final class LoadFailure extends Exception {
    private static final long serialVersionUID = 1L;

    LoadFailure(String message) {
      super(message);
    }
  }

  private static String checkTask(String name) throws LoadFailure {
    File task = new File(name);
    if (!task.isFile()) {
      throw new LoadFailure("task file " + name + (task.exists() ? " is not a file" : " does not exist"));
    }
    File path = absolute(task);
    int bits;
    try {
      ElfFile elf = ElfFile.read(path);
      bits = elf.littleEndian() ? elf.bits() : 0;
    } catch (IOException e) {
      throw new LoadFailure("cannot read task " + name + ": " + reason(e));
    } catch (ElfFile.Malformed e) {
      bits = 0;  // not an ELF file of ours: dlopen says why
    }
    int ours = BUILD_WORD_SIZE;
    if (wordSize() != ours) {
      String java = System.getProperty("morv.java", "");
      throw new LoadFailure((java.isEmpty() ? "the Java VM " + System.getProperty("java.home")
          : "MORV_JAVA=" + java) + " is a " + wordSize() + "-bit Java VM, and this morv-run runs "
          + ours + "-bit tasks with a " + ours + "-bit one; set MORV_JAVA to a " + ours
          + "-bit java, or unset it");
    }
    if (bits != 0 && bits != ours) {
      String other = System.getProperty("morv.run." + bits);
      throw new LoadFailure(name + " is a " + bits + "-bit task, and this morv-run runs "
          + ours + "-bit tasks; run it with "
          + (other != null && !other.isEmpty() ? other
              : "the morv-run of a " + bits + "-bit morv build"
                  + (bits == 32 ? " (the i386 one)" : " (the x86_64 one)")));
    }
    return path.toString();
  }

  // The absolute path without "." and ".." (but with its links, as given).
  private static File absolute(File file) {
    List<String> names = new ArrayList<>();
    for (String name : file.getAbsolutePath().split("/")) {
      if (name.isEmpty() || name.equals(".")) continue;
      if (name.equals("..")) {
        if (!names.isEmpty()) names.remove(names.size() - 1);
      } else {
        names.add(name);
      }
    }
    return new File("/" + String.join("/", names));
  }

  /**
   * The Fortran names (in capitals) of the subroutines a task defines: its
   * exported functions whose names end in one underscore; none when its
   * symbols can't be read.
   */

  // The word size of this build's libraries, which its Java VM must share.
  private static final int BUILD_WORD_SIZE = BuildInfo.WORD_SIZE;

  static int wordSize() {
    return "32".equals(System.getProperty("sun.arch.data.model")) ? 32 : 64;
  }

  // The glue's message, with what to do about a second underscore when it
  // is dlopen's (the embedding API's check of the symbols tells it itself).
  public static String loadMessage(String message, String task, String entry) {
    Matcher twice = Pattern.compile("undefined symbol: (morv_[a-z0-9_]*[a-z0-9]__)\\b").matcher(message);
    if (twice.find()) {
      return message + "\n" + PROGRAM + ": " + task + " calls " + twice.group(1)
          + ", a name with a second underscore (built by g77, or with -ff2c or -fsecond-underscore);"
          + " rebuild it with gfortran's defaults (-fno-second-underscore, no -ff2c)";
    }
    return message;
  }

  // As -XX:ErrorFile names it (the launcher's, or one given in the Java
  // VM's options); the glue puts the process id in for %p. Empty: the
  // launcher found no private folder, and no log is kept.
  static String crashLog() {
    String log = System.getProperty("morv.crash.log");
    if (log != null) return log;
    return System.getProperty("morv.crash.dir", ".") + "/hs_err_pid%p.log";
  }

  // The launcher's default crash folder, in the user's home, is made 0700
  // when the launcher makes it; one an older morv-run made, or its user
  // opened, is made so again here, where it costs no process.
  private static void keepCrashFolderPrivate() {
    String folder = System.getProperty("morv.crash.own", "");
    if (folder.isEmpty()) return;
    Set<PosixFilePermission> owner = EnumSet.of(PosixFilePermission.OWNER_READ,
        PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_EXECUTE);
    try {
      Path path = Path.of(folder);
      if (!Files.getPosixFilePermissions(path).equals(owner)) Files.setPosixFilePermissions(path, owner);
    } catch (IOException | RuntimeException e) {
      // The launcher checked it is the user's own; its logs are 0600 all the same.
    }
  }

  private static final String GDB_SINGLE_RUN =
      "--gdb debugs a single run; it does not go with --batch or --merge";

  static Request parse(String[] args) throws UsageException {
    Request request = new Request();
    boolean batchOnly = false;
    int i = 0;
    for (; i < args.length; i++) {
      String arg = args[i];
      if (arg.equals("--")) {
        i++;
        break;
      }
      if (!arg.startsWith("-") || arg.equals("-")) break;
      // An option with a value takes the next argument, or the text after
      // "=" in its long name.
      Options.Option option = Options.named(arg);
      String given = arg;
      String value = null;
      int equals = arg.indexOf('=');
      if (option == null && arg.startsWith("--") && equals > 2) {
        option = Options.named(arg.substring(0, equals));
        if (option == null || !option.takesValue()) {
          throw new UsageException("unknown option " + arg);
        }
        given = option.name;
        value = arg.substring(equals + 1);
      } else if (option == null) {
        throw new UsageException("unknown option " + arg);
      } else if (option.takesValue() && ++i < args.length) {
        value = args[i];
      }
      switch (option.name) {
        case "--help" -> {
          request.help = true;
          return request;
        }
        case "--version" -> {
          request.version = true;
          return request;
        }
        case "--list" -> {
          int task = i + 1;
          if (task < args.length && args[task].equals("--")) task++;
          if (task >= args.length) throw new UsageException("--list needs TASK.so: morv-run --list TASK.so");
          if (i != 0 || task != args.length - 1) {
            throw new UsageException("--list takes TASK.so and nothing else: morv-run --list TASK.so");
          }
          request.list = true;
          request.task = args[task];
          return request;
        }
        case "--gdb" -> request.gdb = true;
        case "--reports" -> request.showReports = true;
        case "--quiet-reports" -> request.showReports = false;
        case "--results" -> request.resultsFile = fileName(value, given);
        case "--values" -> {
          String file = fileName(value, given);
          if (file.equals(ValuesFile.STANDARD_INPUT) && request.valuesFiles.contains(file)) {
            throw new UsageException("-f - is given twice: standard input can be read once");
          }
          request.valuesFiles.add(file);
        }
        case "--batch" -> request.batchTable = fileName(value, given);
        case "--jobs" -> request.jobs = jobs(value);
        case "--fresh" -> request.fresh = true;
        case "--slice" -> {
          if (value == null) throw new UsageException("option --slice needs K/N");
          request.slice = value;
        }
        case "--messages" -> request.messagesFile = fileName(value, given);
        case "--resume" -> request.resume = true;
        case "--row-timeout" -> request.rowTimeout = seconds(value, given);
        case "--merge" -> {
          if (request.gdb) throw new UsageException(GDB_SINGLE_RUN);
          request.merge = true;
          request.parts.addAll(List.of(args).subList(i + 1, args.length));
          return request;
        }
        default -> throw new IllegalStateException("option " + option.name + " of the table has no meaning");
      }
      // -j 1 is what a single run does anyway.
      if (option.batchOnly && !(option.name.equals("--jobs") && request.jobs == 1)) batchOnly = true;
    }
    if (request.gdb && request.batchTable != null) throw new UsageException(GDB_SINGLE_RUN);
    if (batchOnly && request.batchTable == null) {
      throw new UsageException(Options.batchOnly() + " go with --batch TABLE");
    }
    if (ValuesFile.STANDARD_INPUT.equals(request.batchTable)
        && request.valuesFiles.contains(ValuesFile.STANDARD_INPUT)) {
      throw new UsageException("--batch - and -f - both read standard input, which can be read"
          + " once; save one of them to a file");
    }
    if (request.resume && request.resultsFile == null) {
      throw new UsageException("--resume needs -o FILE, the table of the batch it resumes");
    }
    if (i >= args.length) throw new UsageException("no TASK.so given");
    request.task = args[i++];
    if (i >= args.length) throw new UsageException("no ENTRY given after " + request.task);
    request.entry = args[i++];
    java.util.Set<String> typed = new java.util.HashSet<>();
    if (!EmbeddedParameterList.isName(request.entry)) {
      throw new UsageException(Parameter.shown(request.entry) + " is not a Fortran subroutine name"
          + " (ENTRY comes after TASK.so)");
    }
    for (; i < args.length; i++) {
      if (args[i].startsWith("-")) {
        throw new UsageException("option " + args[i] + " comes after ENTRY; options go before TASK.so");
      }
      String[] pair = pair(args[i], "");
      if (!typed.add(folded(pair[0]))) {
        throw new UsageException("parameter " + pair[0] + " is given twice");
      }
      request.values.put(pair[0], pair[1]);
    }
    return request;
  }

  private static int jobs(String text) throws UsageException {
    try {
      int jobs = Integer.parseInt(text);
      if (jobs >= 1) return jobs;
    } catch (NumberFormatException e) {
      // told below
    }
    throw new UsageException("-j needs a number of worker processes, 1 or more");
  }

  /** Where a given value came from. */
  enum Source { COMMAND_LINE, VALUES_FILE }

  /** A value given for a run: its name as typed, its text and where it came from. */
  static final class Given {
    public final String name;
    final String value;
    final Source source;
    // The values file it came from, or null.
    final String file;

    Given(String name, String value, Source source, String file) {
      this.name = name;
      this.value = value;
      this.source = source;
      this.file = file;
    }
  }

  // Values from the files first, in the order first given, each replaced
  // by one of the same name from a later file or the command line; then
  // the command line's others. Linear in the number of values.
  static List<Given> givenValues(Request request) throws UsageException {
    Map<String, Given> byName = new LinkedHashMap<>();
    for (String file : request.valuesFiles) {
      List<ValuesFile.Entry> entries;
      try {
        entries = ValuesFile.read(file);
      } catch (IOException e) {
        throw new UsageException("cannot read " + file + ": " + reason(e));
      }
      for (ValuesFile.Entry entry : entries) {
        byName.put(folded(entry.name),
            new Given(entry.name, entry.value, Source.VALUES_FILE, shownFile(file)));
      }
      if (byName.size() > ValuesFile.MAX_VALUES) {
        throw new UsageException(shownFile(file) + ": more than " + ValuesFile.MAX_VALUES
            + " values given with the values files before it; a run is given at most "
            + ValuesFile.MAX_VALUES);
      }
    }
    for (Map.Entry<String, String> typed : request.values.entrySet()) {
      byName.put(folded(typed.getKey()),
          new Given(typed.getKey(), typed.getValue(), Source.COMMAND_LINE, null));
    }
    return new ArrayList<>(byName.values());
  }

  // A values file as messages name it.
  private static String shownFile(String file) {
    return file.equals(ValuesFile.STANDARD_INPUT) ? "standard input" : file;
  }

  // NAME=VALUE split at the first "="; the name must be a Fortran name.
  static String[] pair(String line, String where) throws UsageException {
    int equals = line.indexOf('=');
    if (equals < 0) throw new UsageException(where + Parameter.shown(line) + " is not NAME=VALUE");
    return new String[] {name(line.substring(0, equals), where, line), line.substring(equals + 1)};
  }

  /**
   * The name of NAME=VALUE, without blanks at its ends, checked to be a
   * Fortran name; line, if not null, is what a message shows of an empty one.
   */
  public static String name(String part, String where, String line) throws UsageException {
    String name = Parameter.withoutBlanks(part);
    if (name.isEmpty()) {
      throw new UsageException(where + "no parameter name before ="
          + (line == null ? "" : " in " + Parameter.shown(line)));
    }
    if (!EmbeddedParameterList.isName(name)) {
      throw new UsageException(where + Parameter.shown(name) + " is not a parameter name"
          + " (a letter, then letters, digits or _)");
    }
    return name;
  }

  // Names match in any case, as the host's list matches them.
  public static String folded(String name) {
    return name.toUpperCase(Locale.ROOT);
  }

  private static String fileName(String value, String option) throws UsageException {
    if (value == null || value.isEmpty()) throw new UsageException("option " + option + " needs a file name");
    return value;
  }

  // Seconds as a decimal number (30, 2.5, 1e3), more than 0, to the
  // nanosecond, that a Duration's nanoseconds hold (292 years).
  private static Duration seconds(String text, String option) throws UsageException {
    String number = "([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]{1,4})?";
    BigDecimal nanos = text != null && text.matches(number)
        ? new BigDecimal(text).movePointRight(9).setScale(0, RoundingMode.CEILING) : BigDecimal.ZERO;
    if (nanos.signum() <= 0) {
      throw new UsageException(option + " needs a number of seconds greater than 0, such as 30 or 2.5");
    }
    if (nanos.compareTo(BigDecimal.valueOf(Long.MAX_VALUE)) > 0) {
      throw new UsageException(option + " " + text + " is too long: at most "
          + Long.MAX_VALUE / 1_000_000_000L + " seconds (292 years)");
    }
    return Duration.ofNanos(nanos.longValueExact());
  }

  /** Every value the task stored, as NAME=VALUE lines that read back as themselves. */
  // NAME=VALUE lines, in the order of the run's parameters (the given ones
  // first), so that the text read back as a values file gives the same run.
  static String resultsText(RunRecord record) {
    List<RunRecord.Stored> stored = new ArrayList<>(record.stored);
    stored.sort(new java.util.Comparator<RunRecord.Stored>() {
      @Override
      public int compare(RunRecord.Stored a, RunRecord.Stored b) {
        return Integer.compare(a.place, b.place);
      }
    });
    StringBuilder text = new StringBuilder();
    for (RunRecord.Stored value : stored) {
      text.append(value.name).append('=').append(value.text).append('\n');
    }
    return text.toString();
  }

  /** Results to standard output, or whole to the results file. */
  static ExitStatus writeOut(String text, ResultsFile results) {
    if (results == null) {
      Console.OUT.print(text);
      return outputStatus(ExitStatus.OK);
    }
    try {
      results.write(Utf8.bytes(text));
      return ExitStatus.OK;
    } catch (IOException e) {
      // A reader of standard output that has gone wants nothing more.
      if (!results.isStandardOutput() || !"Broken pipe".equals(e.getMessage())) {
        error("cannot write the results to " + results.name() + ": " + reason(e));
      }
      return ExitStatus.HOST;
    }
  }

  // A standard output that failed turns any outcome into a failure; a
  // reader that has gone (a closed pipe) is told nothing more.
  public static ExitStatus outputStatus(ExitStatus outcome) {
    IOException failure = Console.OUT.failure();
    if (failure == null) return outcome;
    if (!Console.OUT.readerGone()) error("cannot write to standard output: " + reason(failure));
    return outcome == ExitStatus.OK ? ExitStatus.HOST : outcome;
  }

  // How many unused names of a values file its note lists.
  private static final int UNUSED_LISTED = 20;

  // Given values the task never asked for: most likely a misspelt name.
  // A run that failed may have ended before it asked, so then only a name
  // close to one it asked for is named.
  private static void hintUnused(List<Given> givens, RunRecord record, String entry,
      boolean ranToTheEnd) {
    Map<String, List<String>> unusedFromFile = new LinkedHashMap<>();
    java.util.Set<String> unused = new java.util.HashSet<>(record.unused);
    for (Given given : givens) {
      if (!unused.contains(given.name)) continue;
      if (given.source == Source.VALUES_FILE) {
        List<String> names = unusedFromFile.get(given.file);
        if (names == null) {
          names = new ArrayList<>();
          unusedFromFile.put(given.file, names);
        }
        names.add(given.name);
      } else {
        String closest = Names.closest(given.name, record.asked);
        if (closest != null) {
          warn(given.name + " was given but not used; the task asked for " + closest);
        } else if (ranToTheEnd) {
          warn(given.name + " was given but not used; " + entry
              + " did not ask for a parameter of that name");
        }
      }
    }
    if (!ranToTheEnd) return;
    for (Map.Entry<String, List<String>> file : unusedFromFile.entrySet()) {
      List<String> names = file.getValue();
      String listed = String.join(", ", names.subList(0, Math.min(names.size(), UNUSED_LISTED)));
      if (names.size() > UNUSED_LISTED) listed += " and " + (names.size() - UNUSED_LISTED) + " more";
      note(names.size() + (names.size() == 1 ? " value" : " values") + " from " + file.getKey()
          + " not used: " + listed);
    }
  }

  private static String property(String name) {
    String value = System.getProperty(name);
    if (value == null || value.isEmpty()) {
      throw new IllegalStateException("the Java property " + name
          + " is not set; start the runner with the morv-run command");
    }
    return value;
  }

  public static String reason(IOException e) {
    if (e instanceof NoSuchFileException) return "no such file or directory";
    if (e instanceof AccessDeniedException) return "permission denied";
    String message = e.getMessage();
    return message == null ? e.getClass().getSimpleName() : message;
  }

  public static void error(String message) {
    Console.ERR.line(PROGRAM + ": " + visible(message));
  }

  // A message's control characters but its line ends as backslash, u and
  // four hexadecimal digits, so that no name or text it quotes can drive
  // a terminal.
  private static String visible(String message) {
    StringBuilder out = null;
    for (int i = 0; i < message.length(); i++) {
      char c = message.charAt(i);
      if (c != '\n' && Character.isISOControl(c)) {
        if (out == null) out = new StringBuilder(message.substring(0, i));
        out.append(String.format("\\u%04X", (int) c));
      } else if (out != null) {
        out.append(c);
      }
    }
    return out == null ? message : out.toString();
  }

  private static void warn(String message) {
    error("warning: " + message);
  }

  private static void note(String message) {
    error("note: " + message);
  }
}
