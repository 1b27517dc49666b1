package org.morv.batch;

import org.morv.host.Parameter;

/**
 * The analysis form of a results table's cell (--table-form analysis), for
 * tools that read CSV as data (pandas, R, awk): a text as the text itself,
 * with no quoting but CSV's, an array as its elements joined by ';', which
 * neither a CSV reader nor awk -F, splits, and a number as it is. An empty
 * text or array is an empty cell, as a value not stored is. The form is not
 * read back: a ';' inside an element is not told apart from the one
 * between elements.
 */
final class AnalysisForm {
  /** What joins an array's elements. */
  static final String SEPARATOR = ";";

  private AnalysisForm() {}

  /**
   * A value's cell in the analysis form.
   *
   * @param exact the value as it reads back (a cell of the exact form, without CSV's quoting)
   * @return the cell: the value's elements, unquoted, joined by ';'
   */
  static String cell(String exact) {
    // The null and abort values have no elements; they stay as they read.
    String word = exact.strip();
    if (word.equals("!") || word.equals("!!")) return word;
    // The exact form of a text is one element read as an array, its quoting
    // undone; so one reading serves texts, numbers and arrays alike, by the
    // host's one quoting rule.
    Parameter value = new Parameter("CELL", "CELL");
    value.setText(exact);
    try {
      return String.join(SEPARATOR, value.getStringArray());
    } catch (IllegalArgumentException e) {
      // A cell edited by hand, whose quote is never closed: as it stands.
      return exact;
    }
  }
}
