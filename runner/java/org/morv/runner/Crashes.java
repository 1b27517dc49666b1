package org.morv.runner;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.util.EnumSet;
import java.util.Set;
import org.morv.files.Console;
import org.morv.glue.TaskGlue;

/** How morv-run tells a crash of its task, and keeps the folder of the crash logs private. */
final class Crashes {
  private Crashes() {}

  /**
   * From now on a crash of the task ends the process as morv-run tells it:
   * one line, the Java VM's crash log where the launcher put it (the newest
   * MORV_CRASH_KEEP kept there); removeOnCrash (a stale results file) removed.
   */
  static void report(String removeOnCrash) {
    TaskGlue.reportCrashes(Console.PROGRAM, TaskGlue.crashLog(), removeOnCrash, ExitStatus.CRASHED.code);
  }

  // The launcher's default crash folder, in the user's home, is made 0700
  // when the launcher makes it; one an older morv-run made, or its user
  // opened, is made so again here, where it costs no process.
  static void keepFolderPrivate() {
    String folder = System.getProperty("morv.crash.own", "");
    if (folder.isEmpty()) return;
    Set<PosixFilePermission> owner = EnumSet.of(PosixFilePermission.OWNER_READ,
        PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_EXECUTE);
    try {
      Path path = Path.of(folder);
      if (!Files.getPosixFilePermissions(path).equals(owner)) Files.setPosixFilePermissions(path, owner);
    } catch (IOException | RuntimeException e) {
      // The launcher checked it is the user's own; its logs are 0600 all the same.
    }
  }
}
