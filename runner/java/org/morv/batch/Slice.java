package org.morv.batch;

import java.util.Map;
import org.morv.files.UsageException;
import org.morv.runner.Request;

/**
 * The rows one run of a batch takes: slice {@code part} of {@code parts}
 * (1-based) of a table of R rows, rows (part-1)R/parts+1 to part*R/parts;
 * the whole table is slice 1 of 1. A part's first line names its slice,
 * and a merge checks it against the same rule.
 *
 * @param part which slice, 1 to parts
 * @param parts how many slices the rows are cut into
 * @param first the slice's first row (1-based)
 * @param last the slice's last row; first - 1 for a slice of no rows
 * @param array the job array's variables that chose the slice (NAME=VALUE,
 *     ...), or null where the command line did
 */
record Slice(int part, int parts, int first, int last, String array) {
  /** The --slice value that runs the whole table, a job array's task or not. */
  static final String ALL = "all";

  /** Slice part of parts of a table of rows rows. */
  static Slice of(int part, int parts, int rows) {
    return of(part, parts, rows, null);
  }

  private static Slice of(int part, int parts, int rows, String array) {
    return new Slice(part, parts, (int) ((long) (part - 1) * rows / parts) + 1,
        (int) ((long) part * rows / parts), array);
  }

  /** All the rows of a table of rows rows. */
  static Slice whole(int rows) {
    return of(1, 1, rows);
  }

  /** How many rows the slice holds. */
  int size() {
    return Math.max(0, last - first + 1);
  }

  /** Its rows, for a person: "rows 4-6 of 9", "row 9 of 9", "no rows (of 9)". */
  String rowsText(int rows) {
    return size() == 0 ? "no rows (of " + rows + ")"
        : size() == 1 ? "row " + first + " of " + rows
        : "rows " + first + "-" + last + " of " + rows;
  }

  /**
   * Where a job array's task, which asked for no slice, got its part
   * from (", from the Slurm job array's ..."); empty for a slice the command
   * line gave.
   */
  String origin() {
    return array == null ? "" : ", from the Slurm job array's " + array;
  }

  /** For a job array's own slice: how to run the whole table instead; empty otherwise. */
  String advice() {
    if (array == null) return "";
    String text = "; --slice " + ALL + " runs the whole table";
    // sbatch --array=7 to run one part again makes an array of one task.
    if (parts == 1) {
      text += "; this array has one task, so its part is the whole table: to run one part of"
          + " a larger array again, give the script --slice K/N";
    }
    return text;
  }

  /**
   * The slice the request asks for: --slice K/N, else the task's share of
   * the Slurm job array it runs in; null for the whole table, when neither
   * or --slice all.
   */
  static Slice given(Request request, int rows) throws UsageException {
    if (ALL.equals(request.slice())) return null;
    if (request.slice() != null) {
      String[] parts = request.slice().split("/", -1);
      int part;
      int count;
      try {
        part = Integer.parseInt(parts[0]);
        count = parts.length == 2 ? Integer.parseInt(parts[1]) : -1;
      } catch (NumberFormatException e) {
        part = -1;
        count = -1;
      }
      if (parts.length != 2 || count < 1 || part < 1 || part > count) {
        throw new UsageException("--slice " + request.slice()
            + " is not K/N with 1 <= K <= N (slice 2/4 is the second quarter of the rows),"
            + " nor " + ALL + " (the whole table)");
      }
      return of(part, count, rows);
    }
    Map<String, String> env = System.getenv();
    String id = env.get("SLURM_ARRAY_TASK_ID");
    if (id == null || id.isEmpty()) return null;
    try {
      int task = Integer.parseInt(id);
      int min = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_MIN", ""));
      int count = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_COUNT", ""));
      int step = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_STEP", "1"));
      String maxText = env.get("SLURM_ARRAY_TASK_MAX");
      int max = maxText == null ? min + count - 1 : Integer.parseInt(maxText);
      if (step != 1 || max != min + count - 1 || task < min || task > max) {
        throw new UsageException("this Slurm job array's task ids (" + min + " to " + max
            + ", " + count + " tasks, step " + step + ") are not one run of consecutive numbers;"
            + " give each task its share with --slice K/N, or --slice " + ALL
            + " for the whole table");
      }
      return of(task - min + 1, count, rows, "SLURM_ARRAY_TASK_ID=" + task
          + ", SLURM_ARRAY_TASK_MIN=" + min + " and SLURM_ARRAY_TASK_COUNT=" + count);
    } catch (NumberFormatException e) {
      throw new UsageException("SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and"
          + " SLURM_ARRAY_TASK_COUNT do not describe a job array's task; give --slice K/N,"
          + " or --slice " + ALL + " for the whole table");
    }
  }
}
