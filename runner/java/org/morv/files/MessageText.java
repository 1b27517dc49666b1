package org.morv.files;

/**
 * How morv-run shows a text it quotes in a message, and trims a name it
 * reads: the runner's own rules, worded as the host classes word theirs, so
 * that a name in a refusal and a value in a host's message look alike.
 */
public final class MessageText {
  /** How many characters {@link #shown} shows before it cuts a text short. */
  public static final int SHOWN_MAX = 60;

  private MessageText() {}

  /**
   * Text given, as a message shows it: in single quotes, with control,
   * format and other invisible characters as \t, \n, \r or a backslash, u
   * and four hexadecimal digits, a backslash doubled, and cut short after
   * {@link #SHOWN_MAX} characters with "...", so that no message carries a
   * terminal's control sequence.
   *
   * @param text the text as given
   * @return the text as a message quotes it
   */
  public static String shown(String text) {
    StringBuilder out = new StringBuilder("'");
    int count = 0;
    for (int i = 0; i < text.length(); i = text.offsetByCodePoints(i, 1)) {
      if (++count > SHOWN_MAX) {
        out.append("...");
        break;
      }
      show(out, text.codePointAt(i));
    }
    return out.append('\'').toString();
  }

  /**
   * One character as {@link #shown} shows it.
   *
   * @param out where it goes
   * @param c the character (a code point)
   */
  public static void show(StringBuilder out, int c) {
    if (c == '\t') {
      out.append("\\t");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\\') {
      out.append("\\\\");
    } else if (invisible(c)) {
      out.append(String.format("\\u%04X", c));
    } else {
      out.appendCodePoint(c);
    }
  }

  // What a terminal would not show as itself, or show as a blank that
  // isn't one.
  private static boolean invisible(int c) {
    switch (Character.getType(c)) {
      case Character.CONTROL:
      case Character.FORMAT:
      case Character.LINE_SEPARATOR:
      case Character.PARAGRAPH_SEPARATOR:
      case Character.SURROGATE:
      case Character.UNASSIGNED:
      case Character.PRIVATE_USE:
        return true;
      default:
        return c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
    }
  }

  /**
   * A name as typed, without the blanks (spaces and tabs) at its ends; a
   * blank inside, or any other white space, stays for the name's check to
   * refuse.
   *
   * @param text the name as typed
   * @return it without its blanks at the ends
   */
  public static String withoutBlanks(String text) {
    int from = 0;
    int to = text.length();
    while (from < to && isBlank(text.charAt(from))) from++;
    while (to > from && isBlank(text.charAt(to - 1))) to--;
    return from == 0 && to == text.length() ? text : text.substring(from, to);
  }

  private static boolean isBlank(char c) {
    return c == ' ' || c == '\t';
  }
}
