package org.morv.files;

import java.util.Locale;
import org.morv.embedding.Names;

/**
 * NAME=VALUE, as the command line and a values file give a value: the
 * name a Fortran name without blanks at its ends, matched in any case.
 */
public final class NameValue {
  private NameValue() {}

  /**
   * NAME=VALUE split at the first "=".
   *
   * @param line the argument or line
   * @param where what a message puts first, such as "t.values line 3: ", or ""
   * @return the name, checked as {@link #name}, and the value as it stands
   * @throws UsageException when there is no "=" or the name is not a Fortran name
   */
  public static String[] split(String line, String where) throws UsageException {
    int equals = line.indexOf('=');
    if (equals < 0) throw new UsageException(where + MessageText.shown(line) + " is not NAME=VALUE");
    return new String[] {name(line.substring(0, equals), where, line), line.substring(equals + 1)};
  }

  /**
   * The name of NAME=VALUE, without blanks at its ends, checked to be a
   * Fortran name.
   *
   * @param part what stands before the "="
   * @param where what a message puts first, or ""
   * @param line what a message shows of an empty name, or null
   * @return the name
   * @throws UsageException when the name is empty or not a Fortran name
   */
  public static String name(String part, String where, String line) throws UsageException {
    String name = MessageText.withoutBlanks(part);
    if (name.isEmpty()) {
      throw new UsageException(where + "no parameter name before ="
          + (line == null ? "" : " in " + MessageText.shown(line)));
    }
    if (!Names.isName(name)) {
      throw new UsageException(where + MessageText.shown(name) + " is not a parameter name"
          + " (a letter, then letters, digits or _)");
    }
    return name;
  }

  /**
   * A name as names are compared: in any case, as the host's list matches them.
   *
   * @param name a parameter name
   * @return its folded form
   */
  public static String folded(String name) {
    return name.toUpperCase(Locale.ROOT);
  }
}
