package org.morv.host;

/**
 * A Parameter that keeps the last ArrayParameterValue handed to putArray,
 * so its shape can be seen, and that can answer getStringArray with an
 * array of the test's own (null elements included).
 */
public class ArrayParameter extends Parameter {
  private ArrayParameterValue last;
  private String[] strings;

  public ArrayParameter(String keyword, String name) {
    super(keyword, name);
  }

  @Override
  public void putArray(ArrayParameterValue v) {
    last = v;
    super.putArray(v);
  }

  @Override
  public String[] getStringArray() {
    if (strings == null) return super.getStringArray();
    record("getStringArray");
    return strings;
  }

  public ArrayParameterValue getLast() {
    return last;
  }

  public void setStrings(String[] strings) {
    this.strings = strings;
  }
}
