package org.morv.runner;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import org.morv.embedding.TaskFile;
import org.morv.embedding.TaskLoadException;
import org.morv.files.Reason;

/**
 * The task file as morv-run checks it before a run or a batch: a file, of
 * this build's word size, run by a Java VM of that word size too.
 */
final class TaskCheck {
  private TaskCheck() {}

  /**
   * The task's absolute path, or why it can't be run here.
   *
   * @param name the task file as given
   */
  static String path(String name) throws TaskLoadException {
    File task = new File(name);
    TaskFile.requireFile(task, name);
    File path = absolute(task);
    int bits;
    try {
      bits = TaskFile.wordSize(path);
    } catch (IOException e) {
      throw new TaskLoadException("cannot read task " + name + ": " + Reason.of(e));
    }
    int ours = BuildInfo.WORD_SIZE;
    int java = TaskFile.javaWordSize();
    if (java != ours) throw new TaskLoadException(RunMessages.javaOfOtherWordSize(java, ours));
    if (bits != 0 && bits != ours) {
      throw new TaskLoadException(RunMessages.taskOfOtherWordSize(name, bits, ours));
    }
    return path.toString();
  }

  // The absolute path without "." and ".." (but with its links, as given).
  private static File absolute(File file) {
    List<String> names = new ArrayList<>();
    for (String name : file.getAbsolutePath().split("/")) {
      if (name.isEmpty() || name.equals(".")) continue;
      if (name.equals("..")) {
        if (!names.isEmpty()) names.remove(names.size() - 1);
      } else {
        names.add(name);
      }
    }
    return new File("/" + String.join("/", names));
  }
}
