package org.morv.embedding;

import java.util.List;
import java.util.Locale;

/**
 * The rules of Fortran names, one home for every layer that checks one: what
 * a name is, the refusal of an entry that is not one, the name meant by a
 * misspelt one, and the words for a symbol with g77's second underscore.
 */
public final class Names {
  /**
   * What is wrong with a symbol that has a second underscore, after "a name"
   * or "names": how it came to be, and how to build the task instead.
   */
  public static final String SECOND_UNDERSCORE = "with a second underscore (built by g77, or"
      + " with -ff2c or -fsecond-underscore); rebuild it with gfortran's defaults"
      + " (-fno-second-underscore, no -ff2c)";

  private Names() {}

  /**
   * Whether a text is a Fortran name: a letter, then letters, digits or _
   * (checked by hand: no regex at start-up).
   *
   * @param name the text, or null
   * @return true for a name, in any case; false for null or the empty text
   */
  public static boolean isName(String name) {
    if (name == null || name.isEmpty() || !isLetter(name.charAt(0))) return false;
    for (int i = 1; i < name.length(); i++) {
      char c = name.charAt(i);
      if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
  }

  private static boolean isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  /**
   * Refuses an entry that is not a Fortran name, before anything is loaded
   * or started.
   *
   * @param entry the entry as the caller gave it
   * @throws IllegalArgumentException when it is not a name: "'x y' is not a
   *     Fortran subroutine name"
   */
  public static void requireEntry(String entry) {
    if (!isName(entry)) {
      throw new IllegalArgumentException("'" + entry + "' is not a Fortran subroutine name");
    }
  }

  /**
   * The name meant by a misspelt one: the closest candidate, in any case, by
   * edits (a letter put in, taken out, changed, or two swapped).
   *
   * @param name the name as given
   * @param candidates the names it may stand for
   * @return the closest candidate as the list spells it, or null if none is
   *     within a third of the name's length (and at least one edit)
   */
  public static String closest(String name, List<String> candidates) {
    String best = null;
    int bestDistance = Integer.MAX_VALUE;
    String typed = name.toUpperCase(Locale.ROOT);
    for (String candidate : candidates) {
      int distance = distance(typed, candidate.toUpperCase(Locale.ROOT));
      if (distance < bestDistance) {
        best = candidate;
        bestDistance = distance;
      }
    }
    // A third of the name may be wrong, and at least one letter.
    return best != null && bestDistance <= Math.max(1, typed.length() / 3) ? best : null;
  }

  // Edits (insert, delete, replace, swap two neighbours) from a to b.
  private static int distance(String a, String b) {
    int[][] d = new int[a.length() + 1][b.length() + 1];
    for (int i = 0; i <= a.length(); i++) d[i][0] = i;
    for (int j = 0; j <= b.length(); j++) d[0][j] = j;
    for (int i = 1; i <= a.length(); i++) {
      for (int j = 1; j <= b.length(); j++) {
        int cost = a.charAt(i - 1) == b.charAt(j - 1) ? 0 : 1;
        d[i][j] = Math.min(Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
        if (i > 1 && j > 1 && a.charAt(i - 1) == b.charAt(j - 2) && a.charAt(i - 2) == b.charAt(j - 1)) {
          d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.length()][b.length()];
  }
}
