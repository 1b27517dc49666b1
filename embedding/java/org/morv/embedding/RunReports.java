package org.morv.embedding;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.morv.glue.TaskGlue;

/**
 * The reports of one run in this process, as the glue hands them over at
 * its end: decoded as UTF-8 (a malformed byte reads as U+FFFD), within
 * {@link Result#KEPT_REPORTS}.
 */
final class RunReports implements TaskGlue.Reports {
  private final List<Result.Report> kept = new ArrayList<>();

  @Override
  public void report(byte[] identifier, int status, byte[] text, boolean shown) {
    if (kept.size() >= Result.KEPT_REPORTS) return;
    kept.add(new Result.Report(new String(identifier, StandardCharsets.UTF_8), status,
        new String(text, StandardCharsets.UTF_8), shown));
  }

  List<Result.Report> kept() {
    return kept;
  }
}
