package org.morv.runner;

import java.io.IOException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.morv.files.NameValue;
import org.morv.files.Reason;
import org.morv.files.UsageException;
import org.morv.files.ValuesFile;

/** The values a request gives a run: those of its values files and its command line. */
final class GivenValues {
  /** Where a given value came from. */
  enum Source { COMMAND_LINE, VALUES_FILE }

  /**
   * A value given for a run.
   *
   * @param name its name as typed
   * @param value its text
   * @param source where it came from
   * @param file the values file it came from, as messages name it; null for the command line
   */
  record Given(String name, String value, Source source, String file) {}

  private GivenValues() {}

  // Values from the files first, in the order first given, each replaced
  // by one of the same name from a later file or the command line; then
  // the command line's others. Linear in the number of values.
  static List<Given> of(Request request) throws UsageException {
    Map<String, Given> byName = new LinkedHashMap<>();
    for (String file : request.valuesFiles()) {
      List<ValuesFile.Entry> entries;
      try {
        entries = ValuesFile.read(file);
      } catch (IOException e) {
        throw new UsageException("cannot read " + file + ": " + Reason.of(e));
      }
      for (ValuesFile.Entry entry : entries) {
        byName.put(NameValue.folded(entry.name()),
            new Given(entry.name(), entry.value(), Source.VALUES_FILE, shownFile(file)));
      }
      if (byName.size() > ValuesFile.MAX_VALUES) {
        throw new UsageException(shownFile(file) + ": more than " + ValuesFile.MAX_VALUES
            + " values given with the values files before it; a run is given at most "
            + ValuesFile.MAX_VALUES);
      }
    }
    for (Map.Entry<String, String> typed : request.values().entrySet()) {
      byName.put(NameValue.folded(typed.getKey()),
          new Given(typed.getKey(), typed.getValue(), Source.COMMAND_LINE, null));
    }
    return new ArrayList<>(byName.values());
  }

  // A values file as messages name it.
  private static String shownFile(String file) {
    return file.equals(ValuesFile.STANDARD_INPUT) ? "standard input" : file;
  }
}
