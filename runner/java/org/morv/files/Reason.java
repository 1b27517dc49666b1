package org.morv.files;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.NoSuchFileException;
import org.morv.embedding.ProcessLimits;

/** Why a file could not be read or written, as a message to a person says it. */
public final class Reason {
  private Reason() {}

  /**
   * The reason of a failed file operation: the system's words for the
   * common ones, else the exception's message.
   *
   * @param e the failure
   * @return what a message puts after "cannot read FILE: "
   */
  public static String of(IOException e) {
    // Too many open files names the limit to raise.
    String limit = ProcessLimits.explain(e);
    if (limit != null) return limit;
    if (e instanceof NoSuchFileException) return "no such file or directory";
    if (e instanceof AccessDeniedException) return "permission denied";
    String message = e.getMessage();
    return message == null ? e.getClass().getSimpleName() : message;
  }
}
