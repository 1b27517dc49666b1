package org.morv.pool;

import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.TaskLoadException;
import org.morv.glue.ElfFile;
import org.morv.glue.UserEnvironment;

/**
 * How a pool's workers are started: the {@code morv-run} launcher of the
 * task's word size, which runs a worker for {@code --pool-worker} with its
 * Java VM, class path and crash folder (and ignores the signals meant for
 * the pool), in a session of its own, so that a terminal's Ctrl-C or a
 * job's end reaches the pool, which ends its workers itself.
 */
final class Launcher {
  private final Path path;

  private Launcher(Path path) {
    this.path = path;
  }

  /**
   * The launcher given, else the one the system property {@code
   * morv.launcher} names (as {@code morv-run} sets it for its own
   * batches), else the install's launcher of the task's word size (its
   * ELF class), else a build tree's {@code bin/morv-run} beside the jar's
   * folder.
   */
  static Launcher find(Path given, Path task) throws TaskLoadException {
    if (given != null) return new Launcher(given);
    String own = System.getProperty("morv.launcher");
    if (own != null) {
      if (Files.isExecutable(Path.of(own))) return new Launcher(Path.of(own));
      throw new TaskLoadException("the system property morv.launcher names " + own
          + ", which is not an executable morv-run");
    }
    Path jarFolder = NativeLibraries.jarFolder();
    Path prefix = NativeLibraries.installPrefix();
    if (prefix != null) return installed(prefix, jarFolder, task);
    List<Path> candidates = new ArrayList<>();
    if (jarFolder != null) {
      candidates.add(jarFolder.resolve("morv-run"));
      candidates.add(jarFolder.resolveSibling("bin").resolve("morv-run"));
    }
    for (Path candidate : candidates) {
      if (Files.isExecutable(candidate)) return new Launcher(candidate);
    }
    throw new TaskLoadException("cannot find morv-run to start the pool's workers (looked for "
        + candidates + "); name it with TaskPool.Options.launcher");
  }

  // Each word size installed in the prefix has its launcher in
  // lib/<triplet>/morv/, one level below its libmorv.so: this jar's own
  // first, then Debian's multiarch folders, then any other.
  private static Launcher installed(Path prefix, Path jarFolder, Path task)
      throws TaskLoadException {
    int bits = bits(task.toFile());
    Set<Path> candidates = new LinkedHashSet<>();
    // Classes from a folder (a build's or an IDE's) have no jar's own.
    if (jarFolder != null) candidates.add(jarFolder.resolve("morv-run"));
    candidates.add(prefix.resolve("lib/i386-linux-gnu/morv/morv-run"));
    candidates.add(prefix.resolve("lib/x86_64-linux-gnu/morv/morv-run"));
    candidates.addAll(otherLaunchers(prefix));
    String library = NativeLibraries.installedIn(prefix).library().getFileName().toString();
    Set<String> installed = new LinkedHashSet<>();
    for (Path candidate : candidates) {
      if (!Files.isExecutable(candidate)) continue;
      int has = bits(candidate.getParent().resolveSibling(library).toFile());
      if (has != 0) installed.add(has + "-bit");
      if (bits == 0 || has == bits) return new Launcher(candidate);
    }
    if (installed.isEmpty()) {
      throw new TaskLoadException("no morv is installed in " + prefix
          + " (no lib/<triplet>/morv/morv-run); install morv there again");
    }
    throw new TaskLoadException(task + " is a " + bits + "-bit task, and " + prefix
        + " has morv for " + String.join(" and ", installed) + " tasks only; install morv's "
        + bits + "-bit build into " + prefix);
  }

  // As bin/morv-run looks: lib*/*/morv/morv-run, then lib*/morv/morv-run.
  private static List<Path> otherLaunchers(Path prefix) {
    List<Path> nested = new ArrayList<>();
    List<Path> direct = new ArrayList<>();
    try (DirectoryStream<Path> libs = Files.newDirectoryStream(prefix, "lib*")) {
      for (Path lib : libs) {
        if (!Files.isDirectory(lib)) continue;
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(lib, Files::isDirectory)) {
          for (Path folder : folders) nested.add(folder.resolve("morv/morv-run"));
        }
        direct.add(lib.resolve("morv/morv-run"));
      }
    } catch (IOException | UncheckedIOException e) {
      // A folder that cannot be read holds no launcher for us.
    }
    nested.addAll(direct);
    return nested;
  }

  // 32 or 64 for an ELF file, else 0.
  private static int bits(File file) {
    try {
      return ElfFile.read(file).bits();
    } catch (IOException | ElfFile.Malformed e) {
      return 0;
    }
  }

  /** Starts a worker that connects to the pool's socket and greets it with its token. */
  Process start(Pool pool, String token) throws IOException {
    List<String> command = new ArrayList<>(List.of("setsid", path.toString(), "--pool-worker",
        pool.socketPath().toString(), pool.library().toString(), pool.entry()));
    PoolOptions options = pool.options;
    if (options.showingReports()) command.add("--reports");
    ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
    if (options.directory() != null) builder.directory(options.directory().toFile());
    Map<String, String> environment = builder.environment();
    // The user's environment, where this VM's launcher changed it.
    UserEnvironment.restore(environment);
    // morv-run preloads the signal chaining of the worker's own Java VM; the
    // one this process may have is of its word size, which setsid and the
    // launcher's shell need not share.
    String preload = environment.get("LD_PRELOAD");
    if (preload != null && !preload.isEmpty()) {
      List<String> kept = new ArrayList<>();
      for (String library : preload.split("[: ]")) {
        if (!library.isEmpty() && !library.endsWith("/libjsig.so")) kept.add(library);
      }
      if (kept.isEmpty()) {
        environment.remove("LD_PRELOAD");
      } else {
        environment.put("LD_PRELOAD", String.join(":", kept));
      }
    }
    environment.putAll(options.environment());
    environment.put("MORV_POOL_TOKEN", token);
    // The worker reads its token at its start; the processes its task
    // starts do not see it (the glue's restoring of the user's environment).
    environment.put("MORV_USER_MORV_POOL_TOKEN", "-");
    if (options.javaOptions() != null) {
      environment.put("MORV_JAVA_OPTIONS", String.join(" ", options.javaOptions()));
    }
    try {
      return builder.start();
    } catch (IOException e) {
      throw new IOException("cannot start a worker with " + path + ": " + e.getMessage(), e);
    }
  }
}
