package org.morv.runner;

import java.time.Duration;
import java.util.List;
import java.util.Map;
import org.morv.files.ResultsFile;

/**
 * What the command line asks for, as {@link CommandLine} parsed it; the
 * outputs are checked after (see {@link #withOutputs}).
 *
 * @param mode what is to be done
 * @param task the task file as given; null for --merge, --help and --version
 * @param entry the entry as given; null but for a run and a batch
 * @param valuesFiles the -f files, in the order given; a later one wins for a name given twice
 * @param resultsFile -o FILE, or null for standard output
 * @param showReports --reports: every report shown as it is made
 * @param batchTable --batch TABLE, or null
 * @param jobs -j N, the batch's worker processes
 * @param fresh --fresh: a new worker for every row
 * @param slice --slice K/N, or null
 * @param messagesFile --messages FILE, or null for standard error
 * @param resume --resume: the batch goes on from its journal
 * @param restart --restart: a resume whose journal is another batch's starts again instead
 * @param rowTimeout --row-timeout: a row that runs longer is ended; null: no limit
 * @param progress --progress: the pace of the progress lines off a terminal; null: the
 *     default, {@link java.time.Duration#ZERO}: off (none on a terminal either)
 * @param parts the parts given to --merge, in order
 * @param gdb --gdb: the launcher runs this run under gdb; here it only rules out a batch
 * @param tables the form of the table written and the columns of the table that are no parameters
 * @param values the values given by name, in the order given; the keys keep the typed case
 *     (filled by the parse alone, and not to be changed)
 * @param results the results file, checked before anything runs; null for
 *     standard output, and before the check
 * @param messagesOutput the --messages file, checked before anything runs;
 *     null for standard error, and before the check
 */
public record Request(Mode mode, String task, String entry, List<String> valuesFiles,
    String resultsFile, boolean showReports, String batchTable, int jobs, boolean fresh,
    String slice, String messagesFile, boolean resume, boolean restart, Duration rowTimeout, Duration progress,
    List<String> parts, boolean gdb, Tables tables, Map<String, String> values, ResultsFile results,
    ResultsFile messagesOutput) {

  /**
   * How a batch's or a merge's table is written, and which columns of a
   * batch's table are not parameters.
   *
   * @param analysis --table-form analysis: texts as they are and arrays joined by ';', for
   *     analysis tools; otherwise every value as it reads back
   * @param ignored --ignore-columns: columns skipped, in the order named
   * @param copied --copy-columns: columns copied after ROW into the results, in the order named
   */
  public record Tables(boolean analysis, List<String> ignored, List<String> copied) {
    /** The default: the exact form, every column a parameter. */
    public static final Tables EXACT = new Tables(false, List.of(), List.of());

    /**
     * The lists copied, so that the record is fixed.
     *
     * @param analysis whether the table is for analysis tools
     * @param ignored the columns skipped
     * @param copied the columns copied
     */
    public Tables {
      ignored = List.copyOf(ignored);
      copied = List.copyOf(copied);
    }
  }

  /** What a command line asks for. */
  public enum Mode {
    /** One run of the task. */
    RUN,
    /** --batch: a run for every row of a table. */
    BATCH,
    /** --merge: the parts of a sliced batch joined. */
    MERGE,
    /** --list: the task's entries. */
    LIST,
    /** --help. */
    HELP,
    /** --version. */
    VERSION
  }

  /**
   * The same request with its outputs checked.
   *
   * @param results the results file, or null for standard output
   * @param messages the messages file, or null for standard error
   * @return the request with them
   */
  public Request withOutputs(ResultsFile results, ResultsFile messages) {
    return new Request(mode, task, entry, valuesFiles, resultsFile, showReports, batchTable, jobs,
        fresh, slice, messagesFile, resume, restart, rowTimeout, progress, parts, gdb, tables, values,
        results, messages);
  }
}
