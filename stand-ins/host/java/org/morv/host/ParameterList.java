package org.morv.host;

import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The parameters of one task, addressed by namecode (their index). Entry 0
 * is reserved so that 0 never names a parameter.
 */
public class ParameterList {
  private final List<Object> entries = new ArrayList<>();
  // The first entry of each name, by its case-folded form: a run may give
  // a hundred thousand values, and each is looked up by name.
  private final Map<String, Integer> byName = new HashMap<>();
  private final List<String> calls = new ArrayList<>();

  /** An empty list, entry 0 reserved. */
  public ParameterList() {
    entries.add(null);
  }

  /**
   * Adds a parameter.
   *
   * @param parameter the parameter
   * @return its namecode
   */
  public int add(Parameter parameter) {
    return addObject(parameter);
  }

  /**
   * Adds any object, so tests can offer the bridge objects that are not Parameters.
   *
   * @param parameter the object; one with a getName() is found by that name
   * @return its namecode
   */
  public int addObject(Object parameter) {
    entries.add(parameter);
    int namecode = entries.size() - 1;
    String name = nameOf(parameter);
    if (name != null) byName.putIfAbsent(folded(name), namecode);
    return namecode;
  }

  /**
   * How many entries the list has, the reserved entry 0 counted.
   *
   * @return one more than the entries added
   */
  public int size() {
    record("size");
    return entries.size();
  }

  /**
   * The entry of a namecode.
   *
   * @param namecode the namecode
   * @return the entry, or null for 0 and a namecode out of range
   */
  public Object get(int namecode) {
    record("get " + namecode);
    return entryAt(namecode);
  }

  /**
   * The namecode of the first entry named name, in any case.
   *
   * @param name the name
   * @return the namecode
   * @throws IllegalArgumentException when no entry has that name
   */
  public int findID(String name) {
    record("findID " + name);
    int namecode = lookup(name);
    if (namecode == 0) throw new IllegalArgumentException("No parameter named '" + name + "'");
    return namecode;
  }

  /**
   * The first parameter named name, in any case, without logging a call.
   *
   * @param name the name, or null
   * @return the parameter, or null when there is none
   */
  public Parameter find(String name) {
    Object entry = entryAt(lookup(name));
    return entry instanceof Parameter ? (Parameter) entry : null;
  }

  /**
   * Every parameter of the list, in order.
   *
   * @return the parameters
   */
  public Parameter[] parameters() {
    List<Parameter> result = new ArrayList<>();
    for (Object entry : entries) {
      if (entry instanceof Parameter) result.add((Parameter) entry);
    }
    return result.toArray(new Parameter[0]);
  }

  /**
   * The bridge-facing calls made so far, in order, for tests.
   *
   * @return each call with its argument
   */
  public String[] getCalls() {
    return calls.toArray(new String[0]);
  }

  /** Forgets the calls made so far. */
  public void clearCalls() {
    calls.clear();
  }

  /**
   * Lets subclasses that answer differently still log what was asked.
   *
   * @param call the call, as {@link #getCalls} gives it
   */
  protected void record(String call) {
    calls.add(call);
  }

  private Object entryAt(int namecode) {
    return namecode > 0 && namecode < entries.size() ? entries.get(namecode) : null;
  }

  // Namecode of the entry named name (ignoring case), 0 when there is none.
  private int lookup(String name) {
    if (name == null) return 0;
    Integer namecode = byName.get(folded(name));
    return namecode == null ? 0 : namecode;
  }

  // Equal for two names when equalsIgnoreCase matches them.
  private static String folded(String name) {
    char[] chars = name.toCharArray();
    for (int i = 0; i < chars.length; i++) {
      chars[i] = Character.toLowerCase(Character.toUpperCase(chars[i]));
    }
    return new String(chars);
  }

  // Read without going through getName so the parameter's call log only
  // shows what the bridge asked.
  private static String nameOf(Object entry) {
    if (entry instanceof Parameter) return ((Parameter) entry).name();
    if (entry == null) return null;
    try {
      Method getName = entry.getClass().getMethod("getName");
      Object name = getName.invoke(entry);
      return name instanceof String ? (String) name : null;
    } catch (ReflectiveOperationException e) {
      return null;
    }
  }
}
