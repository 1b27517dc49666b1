package org.morv.embedding;

import java.util.List;
import java.util.Locale;

/** The closest of some parameter names to a misspelt one. */
public final class Names {
  private Names() {}

  /** The name in candidates closest to name (in any case), or null if none is close. */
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
