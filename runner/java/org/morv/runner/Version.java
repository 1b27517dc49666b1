package org.morv.runner;

import java.io.File;
import java.io.IOException;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.TaskFile;
import org.morv.files.Console;
import org.morv.glue.ElfFile;

/**
 * What morv-run --version prints: the version, then a line for each word
 * size of task that this morv runs and where its libraries are. In an
 * install those are every word size in the prefix (each in its own
 * lib/&lt;triplet&gt;), as the prefix's bin/morv-run picks among them; in a
 * build tree, the tree's own.
 */
final class Version {
  static final String NUMBER = BuildInfo.VERSION;

  private Version() {}

  static String text() {
    StringBuilder text = new StringBuilder(Console.PROGRAM + " " + NUMBER + "\n");
    // This runner's own install, whatever morv.home or MORV_HOME name for embedding hosts.
    Path prefix = NativeLibraries.jarInstall();
    Map<Integer, String> sizes = prefix == null ? buildTree() : installed(prefix.toFile());
    for (Map.Entry<Integer, String> size : sizes.entrySet()) {
      text.append(size.getKey()).append("-bit tasks: ").append(size.getValue()).append('\n');
    }
    return text.toString();
  }

  private static Map<Integer, String> buildTree() {
    Map<Integer, String> sizes = new TreeMap<>();
    String launcher = System.getProperty("morv.launcher", "");
    File bin = new File(launcher).getParentFile();
    String where = bin == null || bin.getParentFile() == null ? "a build tree"
        : "the build tree " + bin.getParentFile();
    sizes.put(TaskFile.javaWordSize(), where);
    return sizes;
  }

  // As bin/morv-run looks for them: lib*/<triplet>/morv/morv-run (and
  // lib*/morv/morv-run), the word size that of the libmorv.so beside it.
  private static Map<Integer, String> installed(File prefix) {
    Map<Integer, String> sizes = new TreeMap<>();
    File[] libs = prefix.listFiles((dir, name) -> name.startsWith("lib"));
    if (libs == null) libs = new File[0];
    for (File lib : libs) {
      add(sizes, lib);
      File[] triplets = lib.listFiles(File::isDirectory);
      if (triplets == null) continue;
      for (File triplet : triplets) add(sizes, triplet);
    }
    // This runner's own, whatever the prefix holds beside it.
    if (!sizes.containsKey(TaskFile.javaWordSize())) {
      sizes.put(TaskFile.javaWordSize(), prefix.toPath().resolve(BuildInfo.INSTALL_LIBRARY_DIR).toString());
    }
    return sizes;
  }

  private static void add(Map<Integer, String> sizes, File libraries) {
    File launcher = new File(libraries, "morv/morv-run");
    File library = new File(libraries, "libmorv.so");
    if (!launcher.canExecute() || !library.isFile()) return;
    try {
      sizes.putIfAbsent(ElfFile.read(library).bits(), libraries.toString());
    } catch (IOException | ElfFile.Malformed e) {
      // not a library of morv's: not a word size it holds
    }
  }
}
