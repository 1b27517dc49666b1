package org.morv.runner;

import java.io.IOException;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TypedText;
import org.morv.files.Console;
import org.morv.files.Reason;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.files.Utf8;
import org.morv.files.ValuesFile;

/**
 * One run of a task in this process, as the embedding API makes it: its
 * message lines to standard output as the task sends them, then the values
 * it stored, to standard output or whole to the results file; then how it
 * ended, on standard error, and the exit status that tells it.
 */
final class SingleRun {
  private SingleRun() {}

  static ExitStatus run(Request request) throws UsageException {
    List<GivenValues.Given> givens = GivenValues.of(request);
    ResultsFile results = request.results();
    String entry = request.entry().toUpperCase(Locale.ROOT);
    String taskPath;
    try {
      taskPath = TaskCheck.path(request.task());
    } catch (TaskLoadException e) {
      Console.error(e.getMessage());
      if (results != null) results.removeStale();
      return ExitStatus.LOAD;
    }

    Map<String, Object> values = new LinkedHashMap<>();
    for (GivenValues.Given given : givens) values.put(given.name(), TypedText.of(given.value()));
    Result result;
    try {
      NativeLibraries natives = NativeLibraries.of(Path.of(property("morv.glue")),
          Path.of(property("morv.report.service")), Path.of(property("morv.library")));
      Task task = Task.load(Path.of(taskPath), request.entry(),
          request.showReports() ? natives.showingReports() : natives);
      Crashes.report(results == null ? null : results.removeOnCrash());
      // No lambda: its first bootstrap costs a single run a noticeable part of its start.
      result = task.run(values, new java.util.function.Consumer<String>() {
        @Override
        public void accept(String line) {
          Console.OUT.line(line);
        }
      });
    } catch (TaskLoadException e) {
      Console.error(RunMessages.loadFailed(e.getMessage(), request.task(), entry));
      if (results != null) results.removeStale();
      return ExitStatus.LOAD;
    } catch (IllegalStateException e) {
      // A shared object that would not load after all (a library it needs).
      boolean load = e.getCause() instanceof TaskLoadException;
      Console.error(load ? RunMessages.loadFailed(e.getMessage(), request.task(), entry) : e.getMessage());
      if (results != null) results.removeStale();
      return load ? ExitStatus.LOAD : ExitStatus.HOST;
    }

    RunRecord record = result.record();
    if (result.outcome() == Result.Outcome.HOST_FAILED) {
      // What the task stored until its host call failed is still written.
      Console.error(result.failure());
      writeOut(ValuesFile.text(record), results);
      return ExitStatus.HOST;
    }
    ExitStatus written = writeOut(ValuesFile.text(record), results);
    if (written != ExitStatus.OK) return written;
    RunMessages.hintUnused(givens, record, entry, result.ok());
    if (result.stopped()) {
      RunMessages.tellStopped(entry, result);
      RunMessages.hintUnvalued(record);
      return ExitStatus.afterOutput(ExitStatus.STOPPED);
    }
    int status = result.status();
    if (status == 0) return ExitStatus.afterOutput(ExitStatus.OK);

    Console.error(RunMessages.ended(entry, status));
    RunMessages.hintUnvalued(record);
    return ExitStatus.afterOutput(ExitStatus.of(status));
  }

  // Results to standard output, or whole to the results file.
  private static ExitStatus writeOut(String text, ResultsFile results) {
    if (results == null) {
      Console.OUT.print(text);
      return ExitStatus.afterOutput(ExitStatus.OK);
    }
    try {
      results.write(Utf8.bytes(text));
      return ExitStatus.OK;
    } catch (IOException e) {
      // A reader of standard output that has gone wants nothing more.
      if (!results.isStandardOutput() || !"Broken pipe".equals(e.getMessage())) {
        Console.error("cannot write the results to " + results.name() + ": " + Reason.of(e));
      }
      return ExitStatus.HOST;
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
}
