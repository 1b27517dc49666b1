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
  private boolean gdb;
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
          if (value == null) throw new UsageException("option --slice needs K/N");
          slice = value;
        }
        case "--messages" -> messagesFile = fileName(value, given);
        case "--resume" -> resume = true;
        case "--restart" -> restart = true;
        case "--row-timeout" -> rowTimeout = seconds(value, given);
        case "--progress" -> progress = progress(value);
        case "--merge" -> {
          if (gdb) throw new UsageException(GDB_SINGLE_RUN);
          parts.addAll(List.of(args).subList(i + 1, args.length));
          return request(Request.Mode.MERGE);
        }
        default -> throw new IllegalStateException("option " + option.name + " of the table has no meaning");
      }
      // -j 1 is what a single run does anyway.
      if (option.batchOnly && !(option.name.equals("--jobs") && jobs == 1)) batchOnly = true;
    }
    if (gdb && batchTable != null) throw new UsageException(GDB_SINGLE_RUN);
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
    return new Request(mode, task, entry, List.copyOf(valuesFiles), resultsFile, showReports,
        batchTable, jobs, fresh, slice, messagesFile, resume, restart, rowTimeout, progress, List.copyOf(parts), gdb,
        values, null, null);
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
