package org.morv.host;

import java.util.ArrayList;
import java.util.List;

/** A ParameterList that keeps no call log: get and findID allocate nothing. */
public class QuietList extends ParameterList {
  private final List<Object> entries = new ArrayList<>();

  public QuietList() {
    entries.add(null);
  }

  @Override
  public int addObject(Object parameter) {
    entries.add(parameter);
    return super.addObject(parameter);
  }

  @Override
  public Object get(int namecode) {
    return namecode > 0 && namecode < entries.size() ? entries.get(namecode) : null;
  }

  @Override
  public int findID(String name) {
    for (int i = 1; i < entries.size(); i++) {
      Object entry = entries.get(i);
      if (entry instanceof Parameter && ((Parameter) entry).name().equalsIgnoreCase(name)) return i;
    }
    throw new IllegalArgumentException("No parameter named '" + name + "'");
  }

  @Override
  protected void record(String call) {}
}
