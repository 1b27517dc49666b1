package org.morv.embedding;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * What limit of the process a failure met, in words a person can act on:
 * a thread that could not be made (the address space, {@code ulimit -v};
 * the processes, {@code ulimit -u}), a file or process that could not be
 * opened or started for want of file descriptors ({@code ulimit -n}). The
 * one place that reads {@code /proc/self/limits}.
 */
public final class ProcessLimits {
  private ProcessLimits() {}

  // The limits as the process found them first: read again when a failure
  // is told, but a process out of file descriptors cannot.
  private static final List<String> FIRST = read();

  /** Reads the limits now, while a file can still be opened: for a process that may run out. */
  public static void load() {
    // The class's initialisation reads them.
  }

  // How close to the limit of open files a failure to open or start
  // something is taken as meeting it (a child's start opens a few pipes).
  private static final int FILES_MARGIN = 8;
  private static final String START_WORDS = "cannot start another ";
  private static final String FILES_WORDS = "too many open files: the process may open ";

  /**
   * The limit a failure met, as a message, or null when no limit is behind it.
   *
   * @param failure what failed (its causes are looked at too)
   * @return e.g. "cannot start another thread: ... (ulimit -v 5000000); raise it ...", or null
   */
  public static String explain(Throwable failure) {
    for (Throwable e = failure; e != null; e = e.getCause()) {
      String message = String.valueOf(e.getMessage());
      if (e instanceof OutOfMemoryError && message.contains("native thread")) {
        return tasks("thread");
      }
      // fork's EAGAIN, as ProcessBuilder tells it.
      if (message.contains("error=11,")) return tasks("process");
      if (message.contains("Too many open files") || message.contains("error=24")) {
        return openFiles();
      }
      if (e.getCause() == e) break;
    }
    // A child that could not be started (its helper could not open its
    // libraries): no word of the limit reaches us, so look at how near it is.
    if (failure instanceof IOException && openFilesNearLimit()) return openFiles();
    return null;
  }

  /**
   * The limit that text a process wrote as it failed tells of (a Java VM
   * that could not make its threads), or null when it tells of none.
   *
   * @param text what the process wrote
   * @return the limit, as {@link #explain(Throwable)} words it, or null
   */
  public static String explainText(String text) {
    // HotSpot's words, as its threads or its own start fail.
    if (text.contains("unable to create native thread") || text.contains("Cannot create VM thread")
        || text.contains("pthread_create failed")) {
      return tasks("thread");
    }
    // A shell's words (the launcher's) as fork fails with EAGAIN.
    if (text.contains("Cannot fork") || text.contains("fork: retry")
        || text.contains("Resource temporarily unavailable")) {
      return tasks("process");
    }
    if (text.contains("Too many open files")) return openFiles();
    return null;
  }

  /**
   * Whether a message tells of a limit, in the words of this class: a
   * refusal built on a failure that met one is no fault of the command line.
   *
   * @param message a message for a person
   * @return whether it holds a limit's words
   */
  public static boolean told(String message) {
    return message != null && (message.contains(FILES_WORDS)
        || message.contains(START_WORDS + "thread: ") || message.contains(START_WORDS + "process: "));
  }

  /**
   * The limit a failure met, else the failure itself in words.
   *
   * @param failure what failed
   * @return a message for a person
   */
  public static String describe(Throwable failure) {
    String limit = explain(failure);
    if (limit != null) return limit;
    String message = failure.getMessage();
    return message == null ? failure.toString() : message;
  }

  // A thread or a process that could not be made: the limit most likely behind it.
  private static String tasks(String kind) {
    String space = soft("Max address space");
    String processes = soft("Max processes");
    String start = START_WORDS + kind + ": ";
    // A process is limited by their count before the address space.
    if (space != null && !(kind.equals("process") && processes != null)) {
      long kib = Long.parseLong(space) / 1024;
      return start + "the process's address space is limited to " + kib + " KiB (ulimit -v "
          + kib + "), too little for the Java VM's threads; raise it (ulimit -v unlimited)";
    }
    if (processes != null) {
      return start + "the user's processes and threads are limited to " + processes
          + " (ulimit -u " + processes + "); raise it, or end other processes of the user";
    }
    return start + "the system has no room for another thread (memory, or"
        + " /proc/sys/kernel/threads-max); end other processes, or run fewer jobs (-j)";
  }

  private static String openFiles() {
    String files = soft("Max open files");
    return FILES_WORDS + (files == null ? "only a few" : files)
        + " files at once (ulimit -n" + (files == null ? "" : " " + files) + "); raise it, e.g."
        + " ulimit -n 1024";
  }

  // Whether the files this process has open are at (or near) its limit.
  private static boolean openFilesNearLimit() {
    String files = soft("Max open files");
    if (files == null) return false;
    try (var open = Files.list(Path.of("/proc/self/fd"))) {
      return open.count() + FILES_MARGIN >= Long.parseLong(files);
    } catch (IOException | RuntimeException e) {
      // Too many open files for the listing, most likely.
      return true;
    }
  }

  private static List<String> read() {
    try {
      return Files.readAllLines(Path.of("/proc/self/limits"), StandardCharsets.US_ASCII);
    } catch (IOException | RuntimeException e) {
      return List.of();
    }
  }

  // The soft limit of a line of /proc/self/limits, or null when unlimited or unknown.
  private static String soft(String name) {
    List<String> lines = read();
    if (lines.isEmpty()) lines = FIRST;
    for (String line : lines) {
      if (!line.startsWith(name + " ")) continue;
      String[] fields = line.substring(name.length()).trim().split(" +");
      return fields.length > 0 && fields[0].matches("[0-9]+") ? fields[0] : null;
    }
    return null;
  }
}
