package org.morv.host;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * One named parameter. Its value is a String, Double, Integer, Boolean or
 * Float, or an array of one of those; it may also carry a dynamic default
 * that is read while no value is set. Numbers are kept exactly as given.
 */
public class Parameter {
  /** The state of a parameter with no value: its dynamic default, if any, is read. */
  public static final int STATE_UNSET = 0;
  /** The state of a parameter with a value. */
  public static final int STATE_SET = 1;
  /** The state of a parameter given the null value ("!"). */
  public static final int STATE_NULL = 2;
  /** The state of a parameter answered with an abort request ("!!"). */
  public static final int STATE_ABORT = 3;


  private final String keyword;
  private final String name;
  private int state = STATE_UNSET;
  private Object value;
  private Object dynamic;
  private final List<String> calls = new ArrayList<>();

  /**
   * A parameter without a value.
   *
   * @param keyword the name the task asks for it by
   * @param name its name as the host tells it
   */
  public Parameter(String keyword, String name) {
    this.keyword = keyword;
    this.name = name;
  }

  // ---- Bridge-facing: names and signatures are looked up over JNI. ----

  /**
   * The name the task asks for it by.
   *
   * @return the keyword
   */
  public String getKeyword() {
    record("getKeyword");
    return keyword;
  }

  /**
   * Its name as the host tells it.
   *
   * @return the name
   */
  public String getName() {
    record("getName");
    return name;
  }

  /**
   * Which of the states it is in.
   *
   * @return {@link #STATE_UNSET}, {@link #STATE_SET}, {@link #STATE_NULL} or {@link #STATE_ABORT}
   */
  public int getState() {
    record("getState");
    return state;
  }

  /** Takes the value away: the parameter is unset again, its dynamic default kept. */
  public void cancel() {
    record("cancel");
    state = STATE_UNSET;
    value = null;
  }

  @Override
  public String toString() {
    record("toString");
    switch (state) {
      case STATE_NULL:
        return "!";
      case STATE_ABORT:
        return "!!";
      case STATE_SET:
        return textOf(value);
      default:
        return dynamic == null ? "" : textOf(dynamic);
    }
  }

  /**
   * Whether it has a value.
   *
   * @return true in {@link #STATE_SET}
   */
  public boolean isSet() {
    record("isSet");
    return state == STATE_SET;
  }

  /**
   * Whether it holds the null value.
   *
   * @return true in {@link #STATE_NULL}
   */
  public boolean isNull() {
    record("isNull");
    return state == STATE_NULL;
  }

  /**
   * Whether it was answered with an abort request.
   *
   * @return true in {@link #STATE_ABORT}
   */
  public boolean isAbort() {
    record("isAbort");
    return state == STATE_ABORT;
  }

  /**
   * The value as text: the value set, else the dynamic default.
   *
   * @return the text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when the value is an array of other than one element
   */
  public String getString() {
    record("getString");
    return scalar(this::toText);
  }

  /**
   * The value as DOUBLE PRECISION: the value set, else the dynamic default.
   *
   * @return the number
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when the value does not read as DOUBLE PRECISION, or is an array of other than one element
   */
  public double getDouble() {
    record("getDouble");
    return scalar(this::toDouble);
  }

  /**
   * The value as INTEGER: the value set, else the dynamic default.
   *
   * @return the number
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when the value does not read as INTEGER, or is an array of other than one element
   */
  public int getInt() {
    record("getInt");
    return scalar(this::toInt);
  }

  /**
   * The value as LOGICAL: the value set, else the dynamic default.
   *
   * @return the truth value
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when the value does not read as LOGICAL, or is an array of other than one element
   */
  public boolean getBoolean() {
    record("getBoolean");
    return scalar(this::toBoolean);
  }

  /**
   * The value as REAL: the value set, else the dynamic default.
   *
   * @return the number
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when the value does not read as REAL, or is an array of other than one element
   */
  public float getFloat() {
    record("getFloat");
    return scalar(this::toFloat);
  }

  /**
   * Sets the value to a text, as the task stores it.
   *
   * @param v the value
   */
  public void putString(String v) {
    record("putString");
    store(v);
  }

  /**
   * Sets the value to a DOUBLE PRECISION number, as the task stores it.
   *
   * @param v the value
   */
  public void putDouble(double v) {
    record("putDouble");
    store(Double.valueOf(v));
  }

  /**
   * Sets the value to an INTEGER, as the task stores it.
   *
   * @param v the value
   */
  public void putInt(int v) {
    record("putInt");
    store(Integer.valueOf(v));
  }

  /**
   * Sets the value to a LOGICAL, as the task stores it.
   *
   * @param v the value
   */
  public void putBoolean(boolean v) {
    record("putBoolean");
    store(Boolean.valueOf(v));
  }

  /**
   * Sets the value to a REAL number, as the task stores it.
   *
   * @param v the value
   */
  public void putFloat(float v) {
    record("putFloat");
    store(Float.valueOf(v));
  }

  /**
   * Sets the value to a copy of an array's elements.
   *
   * @param v the array, with its shape
   */
  public void putArray(ArrayParameterValue v) {
    record("putArray");
    store(copyOf(v.getValues()));
  }

  /**
   * Sets the dynamic default: a copy of a value of any of the types, read while no value is set.
   *
   * @param v the default
   */
  public void setDynamic(Object v) {
    record("setDynamic(Ljava/lang/Object;)");
    dynamic = copyOf(v);
  }

  /**
   * Sets the dynamic default: a DOUBLE PRECISION number, read while no value is set.
   *
   * @param v the default
   */
  public void setDynamic(double v) {
    record("setDynamic(D)");
    dynamic = Double.valueOf(v);
  }

  /**
   * Sets the dynamic default: an INTEGER, read while no value is set.
   *
   * @param v the default
   */
  public void setDynamic(int v) {
    record("setDynamic(I)");
    dynamic = Integer.valueOf(v);
  }

  /**
   * Sets the dynamic default: a LOGICAL, read while no value is set.
   *
   * @param v the default
   */
  public void setDynamic(boolean v) {
    record("setDynamic(Z)");
    dynamic = Boolean.valueOf(v);
  }

  /**
   * Sets the dynamic default: a REAL number, read while no value is set.
   *
   * @param v the default
   */
  public void setDynamic(float v) {
    record("setDynamic(F)");
    dynamic = Float.valueOf(v);
  }

  /**
   * The value's elements as texts: an array's own, a text's comma-separated parts, or a scalar alone.
   *
   * @return a copy of the elements, none for a blank text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when an element does not read as texts,
   *     or a text's double quote is never closed
   */
  public String[] getStringArray() {
    record("getStringArray");
    Object[] items = elements();
    String[] result = new String[items.length];
    for (int i = 0; i < items.length; i++) result[i] = toText(items[i]);
    return result;
  }

  /**
   * The value's elements as DOUBLE PRECISION numbers: an array's own, a text's comma-separated parts, or a scalar alone.
   *
   * @return a copy of the elements, none for a blank text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when an element does not read as DOUBLE PRECISION numbers,
   *     or a text's double quote is never closed
   */
  public double[] getDoubleArray() {
    record("getDoubleArray");
    Object current = current();
    if (current instanceof double[]) return ((double[]) current).clone();
    Object[] items = elements(current);
    double[] result = new double[items.length];
    for (int i = 0; i < items.length; i++) result[i] = toDouble(items[i]);
    return result;
  }

  /**
   * The value's elements as INTEGERs: an array's own, a text's comma-separated parts, or a scalar alone.
   *
   * @return a copy of the elements, none for a blank text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when an element does not read as INTEGERs,
   *     or a text's double quote is never closed
   */
  public int[] getIntArray() {
    record("getIntArray");
    Object[] items = elements();
    int[] result = new int[items.length];
    for (int i = 0; i < items.length; i++) result[i] = toInt(items[i]);
    return result;
  }

  /**
   * The value's elements as LOGICALs: an array's own, a text's comma-separated parts, or a scalar alone.
   *
   * @return a copy of the elements, none for a blank text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when an element does not read as LOGICALs,
   *     or a text's double quote is never closed
   */
  public boolean[] getBooleanArray() {
    record("getBooleanArray");
    Object[] items = elements();
    boolean[] result = new boolean[items.length];
    for (int i = 0; i < items.length; i++) result[i] = toBoolean(items[i]);
    return result;
  }

  /**
   * The value's elements as REAL numbers: an array's own, a text's comma-separated parts, or a scalar alone.
   *
   * @return a copy of the elements, none for a blank text
   * @throws ParameterNullException when it holds the null value, or no value and no dynamic default
   * @throws ParameterAbortException when it holds an abort request
   * @throws IllegalArgumentException when an element does not read as REAL numbers,
   *     or a text's double quote is never closed
   */
  public float[] getFloatArray() {
    record("getFloatArray");
    Object current = current();
    if (current instanceof float[]) return ((float[]) current).clone();
    Object[] items = elements(current);
    float[] result = new float[items.length];
    for (int i = 0; i < items.length; i++) result[i] = toFloat(items[i]);
    return result;
  }

  // ---- Host side: for the code that fills parameters, and for tests. ----

  /** Gives the parameter the null value. */
  public void setNull() {
    state = STATE_NULL;
    value = null;
  }

  /** Answers the parameter with an abort request. */
  public void setAbort() {
    state = STATE_ABORT;
    value = null;
  }

  /**
   * A value as typed on a command line: blanks (spaces and tabs) around it
   * are not part of it; then "!" is null and "!!" abort; commas outside
   * double quotes separate the elements of an array; a double quote starts
   * and ends a quoted part, in which two double quotes stand for one; and
   * E"..." is a quoted part in which a backslash doubled is one, and a
   * backslash, u and four hexadecimal digits the UTF-16 unit they give (in
   * either case). Read as one value, text that holds no double quote is
   * taken whole, text that is one quoted part is taken without its quotes,
   * and any other text as it stands; read as an array, text with a double
   * quote never closed is refused.
   *
   * @param text the value as typed
   */
  public void setText(String text) {
    String value = withoutBlanks(text);
    if ("!".equals(value)) setNull();
    else if ("!!".equals(value)) setAbort();
    else store(new GivenText(value));
  }

  /**
   * The value in the form {@link #setText} reads back as the same value:
   * "!" for null, "!!" for abort, an array as its elements joined by commas,
   * and a text in double quotes (a double quote inside doubled) wherever it
   * would read back differently as it stands, or as E"..." where it holds a
   * character that no other form carries (a NUL, an unpaired surrogate).
   *
   * @return the text; empty for no value and no dynamic default
   */
  public String getText() {
    switch (state) {
      case STATE_NULL:
        return "!";
      case STATE_ABORT:
        return "!!";
      case STATE_SET:
        return syntaxOf(value);
      default:
        return dynamic == null ? "" : syntaxOf(dynamic);
    }
  }

  /**
   * Text in the form setText reads back as that very text, as one value.
   *
   * @param text the text
   * @return it as it stands, in double quotes, or as E"..."
   */
  public static String quoteText(String text) {
    if (needsEscapes(text)) return escaped(text);
    if (readsBackAsItself(text, false)) return text;
    return quoted(text);
  }

  /**
   * The value as set: what was put, or the text given to setText without its blanks at the ends.
   *
   * @return the value, or null when none is set
   */
  public Object getValue() {
    return value instanceof GivenText ? ((GivenText) value).raw : value;
  }

  /**
   * The dynamic default.
   *
   * @return the default, or null when none is set
   */
  public Object getDynamic() {
    return dynamic;
  }

  /**
   * The bridge-facing calls made so far, in order, for tests.
   *
   * @return each call's method name (setDynamic with its signature)
   */
  public String[] getCalls() {
    return calls.toArray(new String[0]);
  }

  /** Forgets the calls made so far. */
  public void clearCalls() {
    calls.clear();
  }

  /**
   * Lets subclasses log the bridge-facing calls they answer themselves.
   *
   * @param call the call, as {@link #getCalls} gives it
   */
  protected void record(String call) {
    calls.add(call);
  }

  /** The name without logging a call, for the list's lookup. */
  String name() {
    return name;
  }

  // ---- Reading the value ----

  private void store(Object v) {
    if (v == null) {
      setNull();
    } else {
      value = v;
      state = STATE_SET;
    }
  }

  // The value a getter reads: the set value, else the dynamic default.
  private Object current() {
    switch (state) {
      case STATE_NULL:
        throw new ParameterNullException("Null value for parameter " + keyword);
      case STATE_ABORT:
        throw new ParameterAbortException("Abort requested for parameter " + keyword);
      case STATE_SET:
        return value;
      default:
        if (dynamic == null) throw new ParameterNullException("No value for parameter " + keyword);
        return dynamic;
    }
  }

  private <T> T scalar(Function<Object, T> convert) {
    Object current = current();
    if (current instanceof GivenText) current = ((GivenText) current).scalar();
    if (current.getClass().isArray()) {
      Object[] items = elements(current);
      if (items.length != 1) {
        throw new IllegalArgumentException(
            "Parameter " + keyword + " holds " + items.length + " values, not one");
      }
      current = items[0];
    }
    return convert.apply(current);
  }

  private Object[] elements() {
    return elements(current());
  }

  // The elements of a value: an array's own, a String's comma-separated
  // parts, or the scalar alone.
  private Object[] elements(Object v) {
    if (v instanceof GivenText) return split(((GivenText) v).raw);
    if (v instanceof String) return split((String) v);
    if (v instanceof Object[]) return ((Object[]) v).clone();
    if (v instanceof double[]) {
      double[] a = (double[]) v;
      Object[] r = new Object[a.length];
      for (int i = 0; i < a.length; i++) r[i] = a[i];
      return r;
    }
    if (v instanceof float[]) {
      float[] a = (float[]) v;
      Object[] r = new Object[a.length];
      for (int i = 0; i < a.length; i++) r[i] = a[i];
      return r;
    }
    if (v instanceof int[]) {
      int[] a = (int[]) v;
      Object[] r = new Object[a.length];
      for (int i = 0; i < a.length; i++) r[i] = a[i];
      return r;
    }
    if (v instanceof boolean[]) {
      boolean[] a = (boolean[]) v;
      Object[] r = new Object[a.length];
      for (int i = 0; i < a.length; i++) r[i] = a[i];
      return r;
    }
    return new Object[] {v};
  }

  // Splits on commas outside double quotes. A double quote opens and closes
  // a quoted part, where "" is one double quote; E" at an element's start
  // opens an escaped one; blanks at an element's ends outside its quoted
  // parts go. A blank text has no elements; a quoted part never closed is
  // refused, since where its element ends cannot be known (it is the same
  // rule by which a values file refuses one). Linear in the text's length.
  private String[] split(String text) {
    if (withoutBlanks(text).isEmpty()) return new String[0];
    List<String> parts = new ArrayList<>();
    Element element = new Element();
    int n = text.length();
    int i = 0;
    while (i < n) {
      char c = text.charAt(i);
      if (c == 'E' && element.atStart() && i + 1 < n && text.charAt(i + 1) == '"'
          && escapedPartEnd(text, i + 1) > 0) {
        element.quote();
        i = readPart(text, i + 1, true, element);
      } else if (c == '"') {
        element.quote();
        int open = i;
        i = readPart(text, open, false, element);
        if (i < 0) throw neverClosed(text, open);
      } else if (c == ',') {
        parts.add(element.text());
        element = new Element();
        i++;
      } else {
        element.append(c, false);
        i++;
      }
    }
    parts.add(element.text());
    return parts.toArray(new String[0]);
  }

  // Reads the quoted part whose opening quote is at open into element;
  // gives where it ends (after its closing quote), or -1 for a part never
  // closed. An escaped part is known to be well formed.
  private static int readPart(String text, int open, boolean escaped, Element element) {
    int n = text.length();
    int i = open + 1;
    while (i < n) {
      char c = text.charAt(i);
      if (c == '"') {
        if (i + 1 < n && text.charAt(i + 1) == '"') {
          element.append('"', true);
          i += 2;
        } else {
          return i + 1;
        }
      } else if (escaped && c == '\\') {
        if (text.charAt(i + 1) == '\\') {
          element.append('\\', true);
          i += 2;
        } else {
          element.append((char) Integer.parseInt(text.substring(i + 2, i + 6), 16), true);
          i += 6;
        }
      } else {
        element.append(c, true);
        i++;
      }
    }
    return -1;
  }

  // Where the escaped part whose opening quote is at open ends (after its
  // closing quote), or -1 when it is not one: never closed, or with a
  // backslash that is neither doubled nor u and four hexadecimal digits.
  private static int escapedPartEnd(String text, int open) {
    int n = text.length();
    int i = open + 1;
    while (i < n) {
      char c = text.charAt(i);
      if (c == '"') {
        if (i + 1 < n && text.charAt(i + 1) == '"') {
          i += 2;
        } else {
          return i + 1;
        }
      } else if (c == '\\') {
        if (i + 1 < n && text.charAt(i + 1) == '\\') {
          i += 2;
        } else if (i + 5 < n && text.charAt(i + 1) == 'u' && hex(text, i + 2, i + 6)) {
          i += 6;
        } else {
          return -1;
        }
      } else {
        i++;
      }
    }
    return -1;
  }

  private static boolean hex(String text, int from, int to) {
    for (int i = from; i < to; i++) {
      char c = text.charAt(i);
      if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f')) return false;
    }
    return true;
  }

  /** One element being read: its text, and where its quoted parts begin and end. */
  private static final class Element {
    private final StringBuilder text = new StringBuilder();
    private int firstQuoted = -1;
    private int afterLastQuoted = -1;
    private boolean onlyBlanks = true;

    // Nothing but blanks read yet.
    boolean atStart() {
      return onlyBlanks && firstQuoted < 0;
    }

    void quote() {
      if (firstQuoted < 0) firstQuoted = text.length();
      afterLastQuoted = text.length();
    }

    void append(char c, boolean quoted) {
      text.append(c);
      if (quoted) afterLastQuoted = text.length();
      if (!isBlank(c)) onlyBlanks = false;
    }

    String text() {
      int from = 0;
      int to = text.length();
      int keepFrom = firstQuoted < 0 ? to : firstQuoted;
      int keepTo = firstQuoted < 0 ? 0 : afterLastQuoted;
      while (from < keepFrom && isBlank(text.charAt(from))) from++;
      while (to > Math.max(keepTo, from) && isBlank(text.charAt(to - 1))) to--;
      return text.substring(from, to);
    }
  }

  /** Text as given on a command line, read as one value or as elements when asked. */
  private static final class GivenText {
    final String raw;

    GivenText(String raw) {
      this.raw = raw;
    }

    // Whole, unless it is one quoted part: then that part's text.
    String scalar() {
      if (raw.indexOf('"') < 0) return raw;
      boolean escaped = raw.startsWith("E\"");
      if (!escaped && !raw.startsWith("\"")) return raw;
      int open = escaped ? 1 : 0;
      int end = escaped ? escapedPartEnd(raw, open) : plainPartEnd(raw, open);
      if (end != raw.length()) return raw;
      Element element = new Element();
      readPart(raw, open, escaped, element);
      return element.text.toString();
    }

    @Override
    public String toString() {
      return raw;
    }
  }

  // Where the quoted part whose opening quote is at open ends, or -1.
  private static int plainPartEnd(String text, int open) {
    int n = text.length();
    for (int i = open + 1; i < n; i++) {
      if (text.charAt(i) == '"') {
        if (i + 1 < n && text.charAt(i + 1) == '"') i++;
        else return i + 1;
      }
    }
    return -1;
  }

  private static String quoted(String text) {
    return '"' + text.replace("\"", "\"\"") + '"';
  }

  // E"...": a double quote doubled, a backslash doubled, and a NUL, an
  // unpaired surrogate and every other control character as backslash, u
  // and four hexadecimal digits.
  private static String escaped(String text) {
    StringBuilder out = new StringBuilder(text.length() + 16).append("E\"");
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      if (c == '"') {
        out.append("\"\"");
      } else if (c == '\\') {
        out.append("\\\\");
      } else if (Character.isISOControl(c) || unpairedSurrogate(text, i)) {
        out.append(String.format("\\u%04X", (int) c));
      } else {
        out.append(c);
      }
    }
    return out.append('"').toString();
  }

  // A NUL or an unpaired surrogate: what only E"..." writes.
  private static boolean needsEscapes(String text) {
    for (int i = 0; i < text.length(); i++) {
      if (text.charAt(i) == 0 || unpairedSurrogate(text, i)) return true;
    }
    return false;
  }

  private static boolean unpairedSurrogate(String text, int i) {
    char c = text.charAt(i);
    if (Character.isHighSurrogate(c)) {
      return i + 1 == text.length() || !Character.isLowSurrogate(text.charAt(i + 1));
    }
    if (Character.isLowSurrogate(c)) {
      return i == 0 || !Character.isHighSurrogate(text.charAt(i - 1));
    }
    return false;
  }

  // Whether text, written as it stands, reads back as this very text: as
  // the whole value, or as one element of an array.
  private static boolean readsBackAsItself(String text, boolean element) {
    if (text.isEmpty()) return !element;
    if (text.equals("!") || text.equals("!!")) return false;
    if (text.indexOf('"') >= 0 || text.indexOf(',') >= 0) return false;
    if (looksBlank(text.charAt(0)) || looksBlank(text.charAt(text.length() - 1))) return false;
    for (int i = 0; i < text.length(); i++) {
      if (Character.isISOControl(text.charAt(i))) return false;
    }
    return true;
  }

  // A blank, or a character a reader could take for one.
  private static boolean looksBlank(char c) {
    return isBlank(c) || Character.isWhitespace(c) || Character.isSpaceChar(c);
  }

  /** A blank: a space or a tab, which go from the ends of an unquoted value. */
  static boolean isBlank(char c) {
    return c == ' ' || c == '\t';
  }

  /** The text without the blanks at its ends. */
  private static String withoutBlanks(String text) {
    int from = 0;
    int to = text.length();
    while (from < to && isBlank(text.charAt(from))) from++;
    while (to > from && isBlank(text.charAt(to - 1))) to--;
    return from == 0 && to == text.length() ? text : text.substring(from, to);
  }

  private String syntaxOf(Object v) {
    if (v instanceof GivenText) return ((GivenText) v).raw;
    if (!v.getClass().isArray()) {
      return v instanceof String ? quoteText((String) v) : toText(v);
    }
    Object[] items = elements(v);
    if (items.length == 0) return "";
    StringBuilder out = new StringBuilder();
    for (Object item : items) {
      if (out.length() > 0) out.append(',');
      String text = toText(item);
      if (!(item instanceof String)) {
        out.append(text);
      } else if (needsEscapes(text)) {
        out.append(escaped(text));
      } else {
        out.append(readsBackAsItself(text, true) ? text : quoted(text));
      }
    }
    // One element that reads as the whole value would lose its array-ness
    // only in form; "!" and "!!" are quoted above.
    return out.toString();
  }

  // ---- One conversion per target type ----

  private String toText(Object v) {
    if (v instanceof GivenText) return ((GivenText) v).raw;
    if (v instanceof Boolean) return ((Boolean) v) ? "TRUE" : "FALSE";
    return String.valueOf(v);
  }

  private double toDouble(Object v) {
    if (v instanceof Double) return (Double) v;
    if (v instanceof Float) return (Float) v;
    if (v instanceof Integer) return (Integer) v;
    if (v instanceof String) {
      String t = withoutBlanks((String) v);
      if (isReal(t)) {
        double d = Double.parseDouble(t.replace('D', 'E').replace('d', 'e'));
        if (Double.isInfinite(d)) throw outOfRange(t, "large", "DOUBLE PRECISION");
        if (d == 0 && !zeroMantissa(t)) throw outOfRange(t, "small", "DOUBLE PRECISION");
        return d;
      }
      if (isNamedReal(t)) return namedReal(t);
    }
    throw unreadable(v, "DOUBLE");
  }

  private float toFloat(Object v) {
    if (v instanceof Float) return (Float) v;
    if (v instanceof Double) {
      double d = (Double) v;
      float f = (float) d;
      if (Float.isInfinite(f) && !Double.isInfinite(d)) throw outOfRange(toText(v), "large", "REAL");
      if (f == 0 && d != 0) throw outOfRange(toText(v), "small", "REAL");
      return f;
    }
    if (v instanceof Integer) return (Integer) v;
    if (v instanceof String) {
      String t = withoutBlanks((String) v);
      // Parsed straight to float: via double it could round twice.
      if (isReal(t)) {
        float f = Float.parseFloat(t.replace('D', 'E').replace('d', 'e'));
        if (Float.isInfinite(f)) throw outOfRange(t, "large", "REAL");
        if (f == 0 && !zeroMantissa(t)) throw outOfRange(t, "small", "REAL");
        return f;
      }
      if (isNamedReal(t)) return (float) namedReal(t);
    }
    throw unreadable(v, "REAL");
  }

  private int toInt(Object v) {
    if (v instanceof Integer) return (Integer) v;
    if (v instanceof Double || v instanceof Float) {
      double d = ((Number) v).doubleValue();
      if (d == Math.rint(d) && d >= Integer.MIN_VALUE && d <= Integer.MAX_VALUE) return (int) d;
    } else if (v instanceof String) {
      String t = withoutBlanks((String) v);
      if (isInteger(t)) {
        try {
          return Integer.parseInt(t);
        } catch (NumberFormatException tooLarge) {
          // out of range: reported below like any unreadable text
        }
      } else if (isReal(t)) {
        Integer whole = wholeNumber(t);
        if (whole != null) return whole;
      }
    }
    throw unreadable(v, "INTEGER");
  }

  // The integer a real's form writes exactly, within 32 bits (2000.0, 2e3,
  // -1.0E2: spreadsheets and pandas write whole numbers so), or null. From
  // the digits alone, in one pass: no double's rounding, whatever the length.
  private static Integer wholeNumber(String t) {
    boolean negative = t.startsWith("-");
    int i = t.startsWith("+") || negative ? 1 : 0;
    StringBuilder digits = new StringBuilder();
    // The point's place among the digits kept, counted from their start.
    boolean pointSeen = false;
    long point = 0;
    for (; i < t.length() && "EeDd".indexOf(t.charAt(i)) < 0; i++) {
      char c = t.charAt(i);
      if (c == '.') {
        pointSeen = true;
      } else if (digits.length() > 0 || c != '0') {
        digits.append(c);
        if (!pointSeen) point++;
      } else if (pointSeen) {
        point--;  // a 0 after the point, before the first other digit
      }
    }
    long exponent = 0;
    if (i < t.length()) {
      int at = i + 1;
      boolean down = t.charAt(at) == '-';
      if (t.charAt(at) == '+' || down) at++;
      for (; at < t.length(); at++) {
        // Beyond any 32-bit whole number's exponent either way: kept there.
        exponent = Math.min(exponent * 10 + (t.charAt(at) - '0'), 1_000_000_000L);
      }
      if (down) exponent = -exponent;
    }
    // The value is 0.DIGITS times 10^(point + exponent); its whole part
    // has point + exponent digits, and nothing may follow them.
    int end = digits.length();
    while (end > 0 && digits.charAt(end - 1) == '0') end--;
    if (end == 0) return 0;
    long wholeDigits = point + exponent;
    if (wholeDigits < end || wholeDigits > 10) return null;
    long value = Long.parseLong(digits.substring(0, end));
    for (long k = end; k < wholeDigits; k++) value *= 10;
    value = negative ? -value : value;
    return value >= Integer.MIN_VALUE && value <= Integer.MAX_VALUE ? (int) value : null;
  }

  private boolean toBoolean(Object v) {
    if (v instanceof Boolean) return (Boolean) v;
    if (v instanceof String) {
      switch (withoutBlanks((String) v).toUpperCase(java.util.Locale.ROOT)) {
        case "TRUE": case "T": case "YES": case "Y": case ".TRUE.": case ".T.":
          return true;
        case "FALSE": case "F": case "NO": case "N": case ".FALSE.": case ".F.":
          return false;
        default:
          break;
      }
    }
    throw unreadable(v, "LOGICAL");
  }

  // The forms of numbers, checked by hand: regular expressions would cost
  // every short-lived process their start-up. Fortran writes the exponent
  // of a DOUBLE PRECISION constant with D.

  // [+-]?digits
  private static boolean isInteger(String t) {
    int i = t.startsWith("+") || t.startsWith("-") ? 1 : 0;
    return digits(t, i) == t.length() && t.length() > i;
  }

  // [+-]?(digits[.digits?]|.digits)([EeDd][+-]?digits)?
  private static boolean isReal(String t) {
    int i = t.startsWith("+") || t.startsWith("-") ? 1 : 0;
    int whole = digits(t, i);
    int at = whole;
    if (at < t.length() && t.charAt(at) == '.') at = digits(t, at + 1);
    if (whole == i && at <= i + 1) return false;  // no digit before or after the point
    if (at == t.length()) return true;
    if ("EeDd".indexOf(t.charAt(at)) < 0) return false;
    at++;
    if (at < t.length() && (t.charAt(at) == '+' || t.charAt(at) == '-')) at++;
    int exponent = digits(t, at);
    return exponent > at && exponent == t.length();
  }

  // [+-]?(NaN|Inf|Infinity), in any case
  private static boolean isNamedReal(String t) {
    String name = t.startsWith("+") || t.startsWith("-") ? t.substring(1) : t;
    return name.equalsIgnoreCase("NaN") || name.equalsIgnoreCase("Inf")
        || name.equalsIgnoreCase("Infinity");
  }

  // Whether the digits of a real's form before its exponent are all 0: a
  // value that is 0 as written, not one that only became 0.
  private static boolean zeroMantissa(String t) {
    for (int i = 0; i < t.length(); i++) {
      char c = t.charAt(i);
      if ("EeDd".indexOf(c) >= 0) break;
      if (c >= '1' && c <= '9') return false;
    }
    return true;
  }

  // Where the digits from i on end.
  private static int digits(String t, int i) {
    while (i < t.length() && t.charAt(i) >= '0' && t.charAt(i) <= '9') i++;
    return i;
  }

  private static double namedReal(String t) {
    boolean negative = t.startsWith("-");
    if (t.toUpperCase(java.util.Locale.ROOT).endsWith("NAN")) return Double.NaN;
    return negative ? Double.NEGATIVE_INFINITY : Double.POSITIVE_INFINITY;
  }

  // A finite value that would be infinite, or a nonzero one that would be
  // 0, in the type.
  private IllegalArgumentException outOfRange(String text, String size, String type) {
    return new IllegalArgumentException(
        "Parameter " + keyword + ": " + shown(text) + " is too " + size + " for " + type);
  }

  // A text read as an array whose double quote at open is never closed.
  private IllegalArgumentException neverClosed(String text, int open) {
    return new IllegalArgumentException("Parameter " + keyword + ": cannot read " + shown(text)
        + " as an array: the double quote at character " + (text.codePointCount(0, open) + 1)
        + " is never closed (within an element, write a double quote as \"\" inside double"
        + " quotes: \"O\"\"Brien\")");
  }

  private IllegalArgumentException unreadable(Object v, String type) {
    return new IllegalArgumentException(
        "Parameter " + keyword + ": cannot read " + shown(toText(v)) + " as " + type);
  }

  /**
   * Text given, as a message shows it: in single quotes, with control,
   * format and other invisible characters as \t, \n, \r or a backslash,
   * u and four hexadecimal digits, a backslash doubled, and cut short when
   * long, so that no message carries a terminal's control sequence.
   */
  private static String shown(String text) {
    StringBuilder out = new StringBuilder("'");
    int shown = 0;
    for (int i = 0; i < text.length(); i = text.offsetByCodePoints(i, 1)) {
      if (++shown > SHOWN_MAX) {
        out.append("...");
        break;
      }
      show(out, text.codePointAt(i));
    }
    return out.append('\'').toString();
  }

  /** How many characters shown() shows before it cuts a text short. */
  private static final int SHOWN_MAX = 60;

  /** One character as shown() shows it. */
  private static void show(StringBuilder out, int c) {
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

  // The value's text; array elements are joined with commas, and a string
  // element holding a comma is quoted so that it reads back as one.
  private String textOf(Object v) {
    if (!v.getClass().isArray()) return toText(v);
    StringBuilder out = new StringBuilder();
    for (Object item : elements(v)) {
      if (out.length() > 0) out.append(',');
      String text = toText(item);
      out.append(item instanceof String && text.indexOf(',') >= 0 ? '"' + text + '"' : text);
    }
    return out.toString();
  }

  private static Object copyOf(Object v) {
    if (v instanceof Object[]) return ((Object[]) v).clone();
    if (v instanceof double[]) return ((double[]) v).clone();
    if (v instanceof float[]) return ((float[]) v).clone();
    if (v instanceof int[]) return ((int[]) v).clone();
    if (v instanceof boolean[]) return ((boolean[]) v).clone();
    return v;
  }
}
