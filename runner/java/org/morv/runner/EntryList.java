package org.morv.runner;

import java.io.File;
import java.util.List;
import org.morv.embedding.SharedObject;
import org.morv.embedding.TaskFile;
import org.morv.embedding.TaskLoadException;
import org.morv.files.Console;

/** --list: a task's entries, one a line, as ENTRY takes them. */
final class EntryList {
  private EntryList() {}

  static ExitStatus print(String name) {
    File task = new File(name);
    List<String> entries;
    try {
      TaskFile.requireFile(task, name);
      entries = SharedObject.read(task.toPath()).fortranEntries();
    } catch (TaskLoadException e) {
      Console.error(e.getMessage());
      return ExitStatus.LOAD;
    }
    if (entries.isEmpty()) Console.warning(name + " defines no Fortran subroutine");
    for (String entry : entries) Console.OUT.line(entry);
    return ExitStatus.afterOutput(ExitStatus.OK);
  }
}
