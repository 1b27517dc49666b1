package org.morv.host;

/** A Parameter whose text and array answers are null, without an exception. */
public class NullParameter extends Parameter {
  public NullParameter(String keyword, String name) {
    super(keyword, name);
  }

  @Override public String getKeyword() { record("getKeyword"); return null; }
  @Override public String getName() { record("getName"); return null; }
  @Override public String getString() { record("getString"); return null; }
  @Override public String toString() { record("toString"); return null; }

  @Override public String[] getStringArray() { record("getStringArray"); return null; }
  @Override public double[] getDoubleArray() { record("getDoubleArray"); return null; }
  @Override public int[] getIntArray() { record("getIntArray"); return null; }
  @Override public boolean[] getBooleanArray() { record("getBooleanArray"); return null; }
  @Override public float[] getFloatArray() { record("getFloatArray"); return null; }
}
