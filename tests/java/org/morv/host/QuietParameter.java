package org.morv.host;

/**
 * A Parameter that keeps no call log and hands its primitive and string
 * arrays back as copies, so that a million calls cost the host little and
 * leave nothing behind: for the soak and the benchmarks.
 */
public class QuietParameter extends Parameter {
  public QuietParameter(String keyword, String name) {
    super(keyword, name);
  }

  @Override
  protected void record(String call) {}

  @Override
  public int[] getIntArray() {
    Object v = getValue();
    return v instanceof int[] ? ((int[]) v).clone() : super.getIntArray();
  }

  @Override
  public boolean[] getBooleanArray() {
    Object v = getValue();
    return v instanceof boolean[] ? ((boolean[]) v).clone() : super.getBooleanArray();
  }

  @Override
  public String[] getStringArray() {
    Object v = getValue();
    return v instanceof String[] ? ((String[]) v).clone() : super.getStringArray();
  }
}
