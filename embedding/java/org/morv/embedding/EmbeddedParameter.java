package org.morv.embedding;

import org.morv.glue.TaskGlue;
import org.morv.host.ArrayParameterValue;
import org.morv.host.Parameter;
import org.morv.host.ParameterNullException;

/**
 * A parameter of a run: takes the caller's value before the run, and notes
 * what the run did with it: whether the task asked for it by name, read it,
 * stored to it (its list keeps the order of first stores), and why the host
 * could not take its value as read. Keeps no call log (a task may read it a
 * million times).
 */
public final class EmbeddedParameter extends Parameter {
  private final EmbeddedParameterList list;
  private final boolean given;
  private boolean asked;
  private boolean used;
  private boolean readWithoutValue;
  // Its place in its list, set as it is added.
  int place;

  // The keyword, read without the host logging a call.
  private final String name;

  EmbeddedParameter(String keyword, EmbeddedParameterList list, boolean given) {
    super(keyword, keyword);
    this.name = keyword;
    this.list = list;
    this.given = given;
  }

  boolean given() {
    return given;
  }

  boolean asked() {
    return asked;
  }

  void markAsked() {
    asked = true;
  }

  /** Read by the task through any routine: a getter, a query or its place in the list. */
  boolean used() {
    return used;
  }

  void markUsed() {
    used = true;
  }

  /**
   * Whether a read failed for want of a value (the getter's
   * ParameterNullException) where the run's reports keep it: outside a
   * probe ({@code MORV_GREF}), whose own reports go.
   */
  boolean readWithoutValue() {
    return readWithoutValue;
  }

  // A read without a value, or a value the host could not take, noted for the run's record.
  private RuntimeException noted(RuntimeException e) {
    if (e instanceof ParameterNullException) {
      if (TaskGlue.reportsKept()) readWithoutValue = true;
    } else if (e instanceof IllegalArgumentException) {
      list.refused(name, reason(e.getMessage()));
    }
    return e;
  }

  // The host's words without the name they start with, which the refusal holds apart.
  private String reason(String message) {
    if (message == null) return "the host gave no reason";
    String prefix = "Parameter " + name;
    if (!message.regionMatches(true, 0, prefix, 0, prefix.length())) return message;
    String rest = message.substring(prefix.length());
    if (rest.startsWith(": ")) return rest.substring(2);
    return rest.startsWith(" ") ? rest.substring(1) : message;
  }

  String keyword() {
    return name;
  }

  String name() {
    return name;
  }

  /** Sets the caller's value; Parameter's own setters, so that it does not count as stored. */
  void give(Object value) {
    if (value == Value.NULL) {
      setNull();
    } else if (value instanceof TypedText) {
      setText(((TypedText) value).text());
    } else if (value == Value.ABORT) {
      setAbort();
    } else if (value instanceof String) {
      super.putString((String) value);
    } else if (value instanceof Integer) {
      super.putInt((Integer) value);
    } else if (value instanceof Long) {
      super.putInt(integer((Long) value));
    } else if (value instanceof Double) {
      super.putDouble((Double) value);
    } else if (value instanceof Float) {
      super.putFloat((Float) value);
    } else if (value instanceof Boolean) {
      super.putBoolean((Boolean) value);
    } else if (value instanceof String[]) {
      String[] texts = (String[]) value;
      for (String text : texts) {
        if (text == null) throw refused("a String[] holding null");
      }
      super.putArray(new ArrayParameterValue(texts, 1, new int[] {texts.length}));
    } else if (value instanceof int[]) {
      int[] integers = (int[]) value;
      super.putArray(new ArrayParameterValue(integers, 1, new int[] {integers.length}));
    } else if (value instanceof long[]) {
      long[] longs = (long[]) value;
      int[] integers = new int[longs.length];
      for (int i = 0; i < longs.length; i++) integers[i] = integer(longs[i]);
      super.putArray(new ArrayParameterValue(integers, 1, new int[] {integers.length}));
    } else if (value instanceof double[]) {
      double[] doubles = (double[]) value;
      super.putArray(new ArrayParameterValue(doubles, 1, new int[] {doubles.length}));
    } else if (value instanceof float[]) {
      float[] floats = (float[]) value;
      super.putArray(new ArrayParameterValue(floats, 1, new int[] {floats.length}));
    } else if (value instanceof boolean[]) {
      boolean[] flags = (boolean[]) value;
      super.putArray(new ArrayParameterValue(flags, 1, new int[] {flags.length}));
    } else {
      throw refused(value == null ? "Java's null (Value.NULL is the null value)"
          : "a " + value.getClass().getTypeName());
    }
  }

  // A Fortran INTEGER has 32 bits.
  private int integer(long value) {
    if (value < Integer.MIN_VALUE || value > Integer.MAX_VALUE) {
      throw new IllegalArgumentException("parameter " + name + ": " + value
          + " does not fit a Fortran INTEGER (32 bits)");
    }
    return (int) value;
  }

  private IllegalArgumentException refused(String what) {
    return new IllegalArgumentException("parameter " + name + " can't be given " + what
        + "; give a String, Integer, Long, Double, Float, Boolean, an array of one of those"
        + " (String[], int[], long[], double[], float[], boolean[]), a TypedText, Value.NULL or"
        + " Value.ABORT");
  }

  @Override
  protected void record(String call) {}

  // Every getter, as the library calls it: a read without a value noted.

  @Override
  public String getString() {
    try {
      return super.getString();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public double getDouble() {
    try {
      return super.getDouble();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public int getInt() {
    try {
      return super.getInt();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public boolean getBoolean() {
    try {
      return super.getBoolean();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public float getFloat() {
    try {
      return super.getFloat();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public String[] getStringArray() {
    try {
      return super.getStringArray();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public double[] getDoubleArray() {
    try {
      return super.getDoubleArray();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public int[] getIntArray() {
    try {
      return super.getIntArray();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public boolean[] getBooleanArray() {
    try {
      return super.getBooleanArray();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public float[] getFloatArray() {
    try {
      return super.getFloatArray();
    } catch (RuntimeException e) {
      throw noted(e);
    }
  }

  @Override
  public void putString(String v) {
    super.putString(v);
    list.stored(this);
  }

  @Override
  public void putDouble(double v) {
    super.putDouble(v);
    list.stored(this);
  }

  @Override
  public void putInt(int v) {
    super.putInt(v);
    list.stored(this);
  }

  @Override
  public void putBoolean(boolean v) {
    super.putBoolean(v);
    list.stored(this);
  }

  @Override
  public void putFloat(float v) {
    super.putFloat(v);
    list.stored(this);
  }

  @Override
  public void putArray(ArrayParameterValue v) {
    super.putArray(v);
    list.stored(this);
  }
}
