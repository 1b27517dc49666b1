package org.morv.embedding;

import java.util.Objects;

/**
 * A value written as it would be typed on a {@code morv-run} command line
 * or in a batch table: blanks (spaces and tabs) around it outside double
 * quotes are not part of it; {@code !} is the null value, {@code !!} the
 * abort value, commas outside double quotes separate the elements of an
 * array, double quotes keep a text as it is ({@code ""} inside them is one
 * double quote), {@code E"..."} is the same with backslash escapes (a
 * backslash doubled, and {@code u} with four hexadecimal digits in either
 * case for a UTF-16 unit, as for a NUL), and a number, LOGICAL or text is
 * read as the task asks for it. Read as an array, a text with a double quote
 * never closed ({@code O"Brien,Smith}) is refused: the read ends with
 * {@code STATUS_BRIDGE_ERROR} and a report naming the parameter. Read as one
 * text, it stands as it is given.
 *
 * <pre>{@code
 * task.run(Map.of("DATA", TypedText.of("10.1,9.9,10.3"), "CLIP", TypedText.of("!")));
 * }</pre>
 */
public final class TypedText {
  private final String text;

  private TypedText(String text) {
    this.text = text;
  }

  /**
   * The value that {@code text} stands for.
   *
   * @param text the value as typed
   * @return the value, to give to a run
   */
  public static TypedText of(String text) {
    return new TypedText(Objects.requireNonNull(text, "text"));
  }

  /**
   * The value as typed.
   *
   * @return the text given to {@link #of}
   */
  public String text() {
    return text;
  }

  /** Equal when the texts are. */
  @Override
  public boolean equals(Object other) {
    return other instanceof TypedText && ((TypedText) other).text.equals(text);
  }

  /** The text's hash. */
  @Override
  public int hashCode() {
    return text.hashCode();
  }

  /** The text as typed. */
  @Override
  public String toString() {
    return text;
  }
}
