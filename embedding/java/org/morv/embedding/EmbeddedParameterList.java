package org.morv.embedding;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.morv.host.Parameter;
import org.morv.host.ParameterList;

/**
 * The parameters of one run: those the caller gave, in the order given, and
 * every other one the task asks for by name, made on demand without a value
 * (so its dynamic default, if the task sets one, serves). Remembers the
 * order in which the task first stored to each.
 */
public final class EmbeddedParameterList extends ParameterList {
  private final List<EmbeddedParameter> parameters = new ArrayList<>();
  private final Set<EmbeddedParameter> stored = new LinkedHashSet<>();
  // Each refusal once: a task may read a refused value again and again.
  private final Set<Result.Refusal> refused = new LinkedHashSet<>();

  /**
   * The list of the given values, every name and value checked before a run.
   *
   * @param values the values by name, as {@link Task#run} takes them
   * @return the list, the given parameters in the order given
   * @throws IllegalArgumentException when a name is not a parameter name,
   *     is given twice (in any case), or a value is of no type a parameter takes
   */
  public static EmbeddedParameterList of(Map<String, ?> values) {
    EmbeddedParameterList list = new EmbeddedParameterList();
    for (Map.Entry<String, ?> given : values.entrySet()) {
      String name = given.getKey();
      if (!Names.isName(name)) {
        throw new IllegalArgumentException("'" + name + "' is not a parameter name"
            + " (a letter, then letters, digits or _)");
      }
      if (list.find(name) != null) {
        throw new IllegalArgumentException("parameter " + name
            + " is given twice (names match in any case)");
      }
      EmbeddedParameter parameter = new EmbeddedParameter(name, list, true);
      parameter.give(given.getValue());
      list.enlist(parameter);
    }
    return list;
  }

  @Override
  public int findID(String name) {
    if (Names.isName(name) && find(name) == null) {
      enlist(new EmbeddedParameter(name, this, false));
    }
    Parameter found = name == null ? null : find(name);
    if (found instanceof EmbeddedParameter) ((EmbeddedParameter) found).markAsked();
    return super.findID(name);
  }

  // Every routine that reads a parameter, MORV_INDEX's walk included, gets it here.
  @Override
  public Object get(int namecode) {
    Object entry = super.get(namecode);
    if (entry instanceof EmbeddedParameter) ((EmbeddedParameter) entry).markUsed();
    return entry;
  }

  private void enlist(EmbeddedParameter parameter) {
    parameter.place = parameters.size();
    add(parameter);
    parameters.add(parameter);
  }

  /**
   * Every parameter of the run: the given ones first, in order, then those asked for.
   *
   * @return the parameters, in that order, as the list holds them
   */
  public List<EmbeddedParameter> all() {
    return parameters;
  }

  @Override
  protected void record(String call) {}

  void stored(EmbeddedParameter parameter) {
    stored.add(parameter);
  }

  void refused(String name, String reason) {
    if (refused.size() < Result.KEPT_REPORTS) refused.add(new Result.Refusal(name, reason));
  }

  /**
   * The values the host could not take as the task read them, each once,
   * in the order first refused.
   *
   * @return the refusals, a list of their own
   */
  public List<Result.Refusal> refusals() {
    return new ArrayList<>(refused);
  }

  /** The values stored, by keyword, in the order first stored. */
  Map<String, Object> storedValues() {
    Map<String, Object> values = new LinkedHashMap<>();
    for (EmbeddedParameter parameter : stored) values.put(parameter.name(), parameter.getValue());
    return values;
  }

  /**
   * What the run did with its parameters, once it has ended: the stored
   * values as text, the given values never read, those read without a value.
   *
   * @return the run's record
   */
  public RunRecord record() {
    List<RunRecord.Stored> texts = new ArrayList<>();
    for (EmbeddedParameter parameter : stored) {
      Object value = parameter.getValue();
      texts.add(new RunRecord.Stored(parameter.name(), parameter.getText(),
          value != null && value.getClass().isArray(), parameter.place));
    }
    List<String> unused = new ArrayList<>();
    List<String> unvalued = new ArrayList<>();
    List<String> asked = new ArrayList<>();
    for (EmbeddedParameter parameter : parameters) {
      // Read through its place in the list (MORV_INDEX) counts as asked for.
      if (parameter.given() && !parameter.asked() && !parameter.used()) {
        unused.add(parameter.name());
      }
      if (!parameter.given() && parameter.asked()) asked.add(parameter.name());
      // Named by a report of the run, and left without a value.
      if (!parameter.given() && parameter.readWithoutValue() && !stored.contains(parameter)) {
        unvalued.add(parameter.name());
      }
    }
    return new RunRecord(texts, unused, unvalued, asked);
  }
}
