package org.morv.runner;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.morv.embedding.Names;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.files.Console;

/**
 * What morv-run says of a run: why its task could not be loaded, how it
 * ended (STOP, a status that is not 0), and the hints after it (a value
 * given but not used, a parameter without a value). Single runs and
 * batches say it alike.
 */
public final class RunMessages {
  // How many unused names of a values file its note lists.
  private static final int UNUSED_LISTED = 20;

  private RunMessages() {}

  /**
   * What a run's end says of a task that ended the process: through the
   * Fortran run time (STOP, ERROR STOP, CALL EXIT) or by C's exit.
   *
   * @param entry the entry, in capitals
   * @param result the run's result, one that stopped
   * @return the message
   */
  public static String stopped(String entry, Result result) {
    return entry + " ended the process with " + result.stoppedBy() + " (code " + result.stopCode()
        + ") before it returned";
  }

  /**
   * What a run's end says of a task that ended with a status that is not 0.
   *
   * @param entry the entry, in capitals
   * @param status its final status
   * @return the message
   */
  public static String ended(String entry, int status) {
    return entry + " ended with status " + Result.describe(status);
  }

  /**
   * The glue's message of a load that failed, with what to do about a
   * second underscore when it is dlopen's (the embedding API's check of the
   * symbols tells it itself).
   *
   * @param message the load failure's message
   * @param task the task file as given
   * @param entry the entry, in capitals
   * @return the message to show
   */
  public static String loadFailed(String message, String task, String entry) {
    // Compiled here, on a failure's path: a run that loads needs no regex.
    Matcher twice = Pattern.compile("undefined symbol: (morv_[a-z0-9_]*[a-z0-9]__)\\b").matcher(message);
    if (twice.find()) {
      return message + "\n" + Console.PROGRAM + ": " + task + " calls " + twice.group(1)
          + ", a name " + Names.SECOND_UNDERSCORE;
    }
    return message;
  }

  /** A Java VM of another word size than this build's libraries. */
  static String javaOfOtherWordSize(int javaBits, int ours) {
    String java = System.getProperty("morv.java", "");
    String variable = System.getProperty("morv.java.variable", "MORV_JAVA");
    return (java.isEmpty() ? "the Java VM " + System.getProperty("java.home") : variable + "=" + java)
        + " is a " + javaBits + "-bit Java VM, and this morv-run runs " + ours + "-bit tasks with a "
        + ours + "-bit one; set MORV_JAVA" + ours + " to a " + ours + "-bit java, or unset " + variable;
  }

  /** A task of another word size than this build's, and the morv-run that runs it. */
  static String taskOfOtherWordSize(String task, int bits, int ours) {
    String other = System.getProperty("morv.run." + bits);
    return task + " is a " + bits + "-bit task, and this morv-run runs " + ours
        + "-bit tasks; run it with " + (other != null && !other.isEmpty() ? other
            : "the morv-run of a " + bits + "-bit morv build (the " + BuildInfo.architecture(bits)
                + " one)");
  }

  /** After a STOP: what the run keeps. */
  static void tellStopped(String entry, Result result) {
    Console.error(stopped(entry, result) + "; the values it stored until then are kept"
        + " (end a task with RETURN)");
  }

  // After a run that failed, whose reports are shown: the parameters they
  // name as read without a value, and not given. A read in a probe
  // (MORV_GREF) is the task's own business, and its reports are not shown.
  static void hintUnvalued(RunRecord record) {
    for (String name : record.unvalued()) {
      Console.error("parameter " + name + " has no value: give " + name + "=VALUE");
    }
  }

  // Given values the task never asked for: most likely a misspelt name.
  // A run that failed may have ended before it asked, so then only a name
  // close to one it asked for is named.
  static void hintUnused(List<GivenValues.Given> givens, RunRecord record, String entry,
      boolean ranToTheEnd) {
    Map<String, List<String>> unusedFromFile = new LinkedHashMap<>();
    java.util.Set<String> unused = new java.util.HashSet<>(record.unused());
    for (GivenValues.Given given : givens) {
      if (!unused.contains(given.name())) continue;
      if (given.source() == GivenValues.Source.VALUES_FILE) {
        List<String> names = unusedFromFile.get(given.file());
        if (names == null) {
          names = new ArrayList<>();
          unusedFromFile.put(given.file(), names);
        }
        names.add(given.name());
      } else {
        String closest = Names.closest(given.name(), record.asked());
        if (closest != null) {
          Console.warning(given.name() + " was given but not used; the task asked for " + closest);
        } else if (ranToTheEnd) {
          Console.warning(given.name() + " was given but not used; " + entry
              + " did not ask for a parameter of that name");
        }
      }
    }
    if (!ranToTheEnd) return;
    for (Map.Entry<String, List<String>> file : unusedFromFile.entrySet()) {
      List<String> names = file.getValue();
      String listed = String.join(", ", names.subList(0, Math.min(names.size(), UNUSED_LISTED)));
      if (names.size() > UNUSED_LISTED) listed += " and " + (names.size() - UNUSED_LISTED) + " more";
      Console.note(names.size() + (names.size() == 1 ? " value" : " values") + " from " + file.getKey()
          + " not used: " + listed);
    }
  }
}
