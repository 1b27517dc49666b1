package org.morv.host;

/** Not a Parameter: offers the string and integer methods only. */
public class PartialParameter {
  private final String keyword;
  private final String name;
  private Object value;
  private Object dynamic;

  public PartialParameter(String keyword, String name) {
    this.keyword = keyword;
    this.name = name;
  }

  public String getKeyword() {
    return keyword;
  }

  public String getName() {
    return name;
  }

  public String getString() {
    return String.valueOf(current());
  }

  public void putString(String v) {
    value = v;
  }

  public void setDynamic(Object v) {
    dynamic = v;
  }

  public int getInt() {
    Object v = current();
    if (v instanceof Integer) return (Integer) v;
    try {
      return Integer.parseInt(v.toString().trim());
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(
          "Parameter " + keyword + ": cannot read '" + v + "' as INTEGER");
    }
  }

  public void putInt(int v) {
    value = v;
  }

  public void setDynamic(int v) {
    dynamic = v;
  }

  public Object getValue() {
    return value;
  }

  public Object getDynamic() {
    return dynamic;
  }

  private Object current() {
    if (value != null) return value;
    if (dynamic != null) return dynamic;
    throw new ParameterNullException("No value for parameter " + keyword);
  }
}
