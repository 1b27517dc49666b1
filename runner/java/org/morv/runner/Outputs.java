package org.morv.runner;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.files.ValuesFile;

/**
 * The outputs a request names, checked, and refused when one is an input
 * or another output, before anything runs. The -f file may be the results
 * file: it is read whole before the run, and never removed.
 */
final class Outputs {
  private Outputs() {}

  /** The request with its results and messages files checked. */
  static Request check(Request request) throws UsageException {
    ResultsFile results = request.resultsFile() == null ? null : ResultsFile.check(request.resultsFile());
    ResultsFile messages = request.messagesFile() == null ? null
        : ResultsFile.check(request.messagesFile(), "messages");
    Map<String, Path> inputs = new LinkedHashMap<>();
    if (request.mode() == Request.Mode.MERGE) {
      for (String part : request.parts()) inputs.put("the part " + part, Path.of(part));
    } else {
      if (request.task() != null) inputs.put("the task file " + request.task(), Path.of(request.task()));
      if (request.batchTable() != null && !request.batchTable().equals(ValuesFile.STANDARD_INPUT)) {
        inputs.put("the table " + request.batchTable(), Path.of(request.batchTable()));
      }
    }
    List<ResultsFile> outputs = new ArrayList<>();
    outputs.add(results != null || messages == null ? results : ResultsFile.check("-"));
    outputs.add(messages);
    ResultsFile.refuseOverlap(inputs, outputs);
    for (String file : request.valuesFiles()) {
      if (file.equals(ValuesFile.STANDARD_INPUT)) continue;
      Path values = Path.of(file);
      ResultsFile.refuseOverlap(Map.of("the values file " + file, values),
          Collections.singletonList(messages));
      if (results != null && results.isSameFile(values)) results.keepAsInput();
    }
    return request.withOutputs(results, messages);
  }
}
