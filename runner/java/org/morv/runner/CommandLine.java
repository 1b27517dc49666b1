package org.morv.runner;

import java.math.BigDecimal;
import java.math.RoundingMode;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.morv.embedding.Names;
import org.morv.files.MessageText;
import org.morv.files.NameValue;
import org.morv.files.UsageException;
import org.morv.files.ValuesFile;

/**
 * morv-run's command line read into a {@link Request}: the options of
 * runner/options.table (the generated {@link Options}) before TASK.so, then
 * ENTRY and NAME=VALUE arguments. One parse per instance.
 */
final class CommandLine {
  private static final String GDB_SINGLE_RUN =
      "--gdb debugs a single run; it does not go with --batch or --merge";
  // The forms of --table-form.
  private static final String EXACT = "exact";
  private static final String ANALYSIS = "analysis";
  // The options --merge takes, wherever they are among its parts.
  private static final Set<String> MERGE_OPTIONS = Set.of("--merge", "--results", "--table-form",
      "--help", "--version");

  private final String[] args;
  // What the options said so far.
  private String task;
  private String entry;
  private final List<String> valuesFiles = new ArrayList<>();
  private String resultsFile;
  private boolean showReports;
  private String batchTable;
  private int jobs = 1;
  private boolean fresh;
  private String slice;
  private String messagesFile;
  private boolean resume;
  private boolean restart;
  private Duration rowTimeout;
  private Duration progress;
  private final List<String> parts = new ArrayList<>();
  private boolean merge;
  // The options given with --merge that it does not take.
  private final List<String> notForMerge = new ArrayList<>();
  private boolean gdb;
  private String tableForm;
  private final List<String> ignored = new ArrayList<>();
  private final List<String> copied = new ArrayList<>();
  // Handed to the request, and changed no more: no wrapper for a single run to load.
  private final Map<String, String> values = new LinkedHashMap<>();

  private CommandLine(String[] args) {
    this.args = args;
  }

  /** The request of a command line, or why it can't be run. */
  static Request parse(String[] args) throws UsageException {
    return new CommandLine(args).read();
  }

  private Request read() throws UsageException {
    boolean batchOnly = false;
    int i = 0;
    for (; i < args.length; i++) {
      String arg = args[i];
      if (arg.equals("--")) {
        i++;
        // After --merge, every argument after -- is a part.
        if (merge) {
          parts.addAll(List.of(args).subList(i, args.length));
          i = args.length;
        }
        break;
      }
      if (!arg.startsWith("-") || arg.equals("-")) {
        // --merge takes its options before, among and after its parts.
        if (merge) {
          parts.add(arg);
          continue;
        }
        break;
      }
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
      if (option.answeredByDispatcher) {
        throw new UsageException(option.name + " is answered by bin/morv-run, alone: morv-run " + option.name);
      }
      switch (option.name) {
        case "--help" -> {
          return request(Request.Mode.HELP);
        }
        case "--version" -> {
          return request(Request.Mode.VERSION);
        }
        case "--list" -> {
          int at = i + 1;
          if (at < args.length && args[at].equals("--")) at++;
          if (at >= args.length) throw new UsageException("--list needs TASK.so: morv-run --list TASK.so");
          if (i != 0 || at != args.length - 1) {
            throw new UsageException("--list takes TASK.so and nothing else: morv-run --list TASK.so");
          }
          task = args[at];
          return request(Request.Mode.LIST);
        }
        case "--gdb" -> gdb = true;
        case "--reports" -> showReports = true;
        case "--quiet-reports" -> showReports = false;
        case "--results" -> resultsFile = fileName(value, given);
        case "--values" -> {
          String file = fileName(value, given);
          if (file.equals(ValuesFile.STANDARD_INPUT) && valuesFiles.contains(file)) {
            throw new UsageException("-f - is given twice: standard input can be read once");
          }
          valuesFiles.add(file);
        }
        case "--batch" -> batchTable = fileName(value, given);
        case "--jobs" -> jobs = jobs(value);
        case "--fresh" -> fresh = true;
        case "--slice" -> {
          if (value == null) throw new UsageException("option --slice needs K/N, or all");
          slice = value;
        }
        case "--messages" -> messagesFile = fileName(value, given);
        case "--resume" -> resume = true;
        case "--restart" -> restart = true;
        case "--row-timeout" -> rowTimeout = seconds(value, given);
        case "--progress" -> progress = progress(value);
        case "--merge" -> merge = true;
        case "--table-form" -> tableForm = tableForm(value);
        case "--ignore-columns" -> columns(value, given, ignored);
        case "--copy-columns" -> {
          columns(value, given, copied);
          for (String name : copied) {
            if (name.equalsIgnoreCase("ROW") || name.equalsIgnoreCase("STATUS")) {
              throw new UsageException("--copy-columns " + name + ": the results table's own"
                  + " columns are ROW and STATUS; rename that column of the table");
            }
          }
        }
        default -> throw new IllegalStateException("option " + option.name + " of the table has no meaning");
      }
      if (!MERGE_OPTIONS.contains(option.name)) notForMerge.add(given);
      // -j 1 is what a single run does anyway.
      if (option.batchOnly && !(option.name.equals("--jobs") && jobs == 1)) batchOnly = true;
    }
    if (gdb && (batchTable != null || merge)) throw new UsageException(GDB_SINGLE_RUN);
    if (merge) {
      if (!notForMerge.isEmpty()) {
        throw new UsageException(notForMerge.get(0) + " does not go with --merge, which takes"
            + " -o FILE and --table-form FORM only");
      }
      return request(Request.Mode.MERGE);
    }
    if (tableForm != null && batchTable == null) {
      throw new UsageException("--table-form goes with --batch TABLE or --merge");
    }
    if (batchOnly && batchTable == null) {
      throw new UsageException(Options.batchOnly() + " go with --batch TABLE");
    }
    if (ValuesFile.STANDARD_INPUT.equals(batchTable) && valuesFiles.contains(ValuesFile.STANDARD_INPUT)) {
      throw new UsageException("--batch - and -f - both read standard input, which can be read"
          + " once; save one of them to a file");
    }
    if (restart && !resume) {
      throw new UsageException("--restart goes with --resume: a batch without --resume starts"
          + " from its first row anyway");
    }
    if (resume && resultsFile == null) {
      throw new UsageException("--resume needs -o FILE, the table of the batch it resumes");
    }
    if (i >= args.length) throw new UsageException("no TASK.so given");
    task = args[i++];
    if (i >= args.length) throw new UsageException("no ENTRY given after " + task);
    entry = args[i++];
    if (!Names.isName(entry)) {
      throw new UsageException(MessageText.shown(entry) + " is not a Fortran subroutine name"
          + " (ENTRY comes after TASK.so)");
    }
    Set<String> typed = new HashSet<>();
    for (; i < args.length; i++) {
      if (args[i].startsWith("-")) {
        throw new UsageException("option " + args[i] + " comes after ENTRY; options go before TASK.so");
      }
      String[] pair = NameValue.split(args[i], "");
      if (!typed.add(NameValue.folded(pair[0]))) {
        throw new UsageException("parameter " + pair[0] + " is given twice");
      }
      values.put(pair[0], pair[1]);
    }
    return request(batchTable != null ? Request.Mode.BATCH : Request.Mode.RUN);
  }

  private Request request(Request.Mode mode) {
    Request.Tables tables = new Request.Tables(ANALYSIS.equals(tableForm), ignored, copied);
    return new Request(mode, task, entry, List.copyOf(valuesFiles), resultsFile, showReports,
        batchTable, jobs, fresh, slice, messagesFile, resume, restart, rowTimeout, progress,
        List.copyOf(parts), gdb, tables, values, null, null);
  }

  private static String tableForm(String value) throws UsageException {
    if (EXACT.equals(value) || ANALYSIS.equals(value)) return value;
    throw new UsageException("--table-form takes " + EXACT + " (every value as it reads back, the"
        + " default) or " + ANALYSIS + " (for analysis tools)");
  }

  // Names of columns, comma-separated, added to names once each (in any case).
  private static void columns(String value, String option, List<String> names) throws UsageException {
    if (value == null || value.isBlank()) {
      throw new UsageException("option " + option + " needs the names of columns, comma-separated");
    }
    for (String name : value.split(",", -1)) {
      String trimmed = name.strip();
      if (!Names.isName(trimmed)) {
        throw new UsageException(option + ": " + MessageText.shown(trimmed) + " is not a column"
            + " name (a letter, then letters, digits or _; names are comma-separated)");
      }
      if (names.stream().noneMatch(trimmed::equalsIgnoreCase)) names.add(trimmed);
    }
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

  private static String fileName(String value, String option) throws UsageException {
    if (value == null || value.isEmpty()) throw new UsageException("option " + option + " needs a file name");
    return value;
  }

  // --progress SECONDS or off (Duration.ZERO).
  private static Duration progress(String text) throws UsageException {
    if ("off".equals(text)) return Duration.ZERO;
    if (text == null || !text.matches("[0-9.eE+-]+")) {
      throw new UsageException("--progress needs a number of seconds greater than 0, such as 60,"
          + " or off");
    }
    return seconds(text, "--progress");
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
}
