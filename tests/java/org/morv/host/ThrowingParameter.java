package org.morv.host;

/**
 * A Parameter whose every bridge-facing method but getKeyword fails with
 * the chosen kind of exception, so the bridge's handling of each can be seen.
 */
public class ThrowingParameter extends Parameter {
  private final String kind;
  private final String message;

  /** An exception whose message cannot even be asked for. */
  static final class BadMessageException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    @Override
    public String getMessage() {
      throw new IllegalStateException("getMessage failed");
    }
  }

  public ThrowingParameter(String keyword, String name, String kind, String message) {
    super(keyword, name);
    this.kind = kind;
    this.message = message;
    failure("constructor");  // an unknown kind fails here, not later
  }

  private RuntimeException failure(String call) {
    switch (kind) {
      case "null":
        return new ParameterNullException(message);
      case "abort":
        return new ParameterAbortException(message);
      case "other":
        return new IllegalStateException(message);
      case "nullmessage":
        return new RuntimeException((String) null);
      case "badmessage":
        return new BadMessageException();
      default:
        throw new IllegalArgumentException("Unknown kind '" + kind + "' (at " + call + ")");
    }
  }

  private RuntimeException fail(String call) {
    record(call);
    return failure(call);
  }

  @Override public String getName() { throw fail("getName"); }
  @Override public int getState() { throw fail("getState"); }
  @Override public void cancel() { throw fail("cancel"); }
  @Override public String toString() { throw fail("toString"); }
  @Override public boolean isSet() { throw fail("isSet"); }
  @Override public boolean isNull() { throw fail("isNull"); }
  @Override public boolean isAbort() { throw fail("isAbort"); }

  @Override public String getString() { throw fail("getString"); }
  @Override public double getDouble() { throw fail("getDouble"); }
  @Override public int getInt() { throw fail("getInt"); }
  @Override public boolean getBoolean() { throw fail("getBoolean"); }
  @Override public float getFloat() { throw fail("getFloat"); }

  @Override public void putString(String v) { throw fail("putString"); }
  @Override public void putDouble(double v) { throw fail("putDouble"); }
  @Override public void putInt(int v) { throw fail("putInt"); }
  @Override public void putBoolean(boolean v) { throw fail("putBoolean"); }
  @Override public void putFloat(float v) { throw fail("putFloat"); }
  @Override public void putArray(ArrayParameterValue v) { throw fail("putArray"); }

  @Override public void setDynamic(Object v) { throw fail("setDynamic(Ljava/lang/Object;)"); }
  @Override public void setDynamic(double v) { throw fail("setDynamic(D)"); }
  @Override public void setDynamic(int v) { throw fail("setDynamic(I)"); }
  @Override public void setDynamic(boolean v) { throw fail("setDynamic(Z)"); }
  @Override public void setDynamic(float v) { throw fail("setDynamic(F)"); }

  @Override public String[] getStringArray() { throw fail("getStringArray"); }
  @Override public double[] getDoubleArray() { throw fail("getDoubleArray"); }
  @Override public int[] getIntArray() { throw fail("getIntArray"); }
  @Override public boolean[] getBooleanArray() { throw fail("getBooleanArray"); }
  @Override public float[] getFloatArray() { throw fail("getFloatArray"); }
}
