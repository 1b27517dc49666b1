package org.morv.embedding;

import java.io.File;
import java.io.IOException;

/**
 * A task's shared object as a host checks it before loading it: that it is
 * a file, and that its word size (its ELF class) is this Java VM's. The one
 * place of both rules for {@link Task}, {@link TaskPool} and morv-run.
 * Read with java.io: a single run of morv-run checks its task here first.
 */
public final class TaskFile {
  private TaskFile() {}

  /**
   * Refuses what is not a regular file (after links).
   *
   * @param file the task's shared object
   * @param shown the file as the message names it
   * @throws TaskLoadException "task file NAME does not exist", or "... is not a file"
   */
  public static void requireFile(File file, String shown) throws TaskLoadException {
    if (!file.isFile()) {
      throw new TaskLoadException("task file " + shown + (file.exists() ? " is not a file" : " does not exist"));
    }
  }

  /**
   * The word size of the task in a file, from its ELF class.
   *
   * @param file the task's shared object
   * @return 32 or 64; 0 for a file that is not a little-endian ELF file,
   *     which the dynamic linker then refuses in its own words
   * @throws IOException when the file cannot be read
   */
  public static int wordSize(File file) throws IOException {
    // Named in full: the API's Javadoc leaves the glue's ELF reader out.
    try {
      org.morv.glue.ElfFile elf = org.morv.glue.ElfFile.read(file);
      return elf.littleEndian() ? elf.bits() : 0;
    } catch (org.morv.glue.ElfFile.Malformed e) {
      return 0;
    }
  }

  /**
   * This Java VM's word size, which a task must share to load into it.
   *
   * @return 32 or 64
   */
  public static int javaWordSize() {
    return "32".equals(System.getProperty("sun.arch.data.model")) ? 32 : 64;
  }
}
