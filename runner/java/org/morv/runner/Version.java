package org.morv.runner;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.TaskFile;
import org.morv.files.Console;
import org.morv.glue.ElfFile;
import org.morv.glue.UserEnvironment;

/**
 * What morv-run --version prints: the version, then a line for each word
 * size of task that this morv runs and where its libraries are, and under
 * it the java that word size's launcher runs (its version, and whether it
 * starts) and what its build came from. In an install those are every word
 * size in the prefix (each in its own lib/&lt;triplet&gt;), as the prefix's
 * bin/morv-run picks among them; in a build tree, the tree's own.
 */
final class Version {
  static final String NUMBER = BuildInfo.VERSION;
  // How long another word size's java may take to tell its version.
  private static final long JAVA_ANSWER_SECONDS = 30;
  private static final Pattern JAVA_VERSION = Pattern.compile("(?m)^\\s*java\\.version = (\\S+)$");
  private static final Pattern JAVA_BITS = Pattern.compile("(?m)^\\s*sun\\.arch\\.data\\.model = (\\d+)$");

  private Version() {}

  static String text() {
    StringBuilder text = new StringBuilder(Console.PROGRAM + " " + NUMBER + "\n");
    // This runner's own install, whatever morv.home or MORV_HOME name for embedding hosts.
    Path prefix = NativeLibraries.jarInstall();
    String own = System.getProperty("morv.launcher", "");
    Map<Integer, String> sizes = prefix == null ? buildTree() : installed(prefix.toFile());
    for (Map.Entry<Integer, String> size : sizes.entrySet()) {
      int bits = size.getKey();
      text.append(bits).append("-bit tasks: ").append(size.getValue()).append('\n');
      boolean ours = bits == BuildInfo.WORD_SIZE;
      String launcher = ours || prefix == null ? own : size.getValue() + "/morv/morv-run";
      text.append(described(launcher, bits, ours));
    }
    return text.toString();
  }

  // The launcher's own answer (a shell's, no Java VM): the java it runs, the
  // variable that named it, its build's commit and options. This VM is the
  // java of this launcher; another's is started once to tell.
  private static String described(String launcher, int bits, boolean ours) {
    Map<String, String> told = new LinkedHashMap<>();
    String failure = null;
    try {
      ProcessBuilder builder = new ProcessBuilder(launcher).redirectErrorStream(true);
      UserEnvironment.restore(builder.environment());
      builder.environment().put("MORV_DESCRIBE_LAUNCHER", "1");
      String answer = answer(builder);
      for (String line : answer.split("\n")) {
        int equals = line.indexOf('=');
        if (equals > 0) told.put(line.substring(0, equals), line.substring(equals + 1));
      }
    } catch (IOException e) {
      failure = e.getMessage();
    }
    String java = told.get("java");
    if (java == null) {
      return "  java: unknown, as " + launcher + " cannot tell it"
          + (failure != null ? " (" + failure + ")" : "") + "\n";
    }
    String variable = told.getOrDefault("variable", "");
    StringBuilder text = new StringBuilder("  java: ").append(java);
    if (!variable.isEmpty()) text.append(" (").append(variable).append(')');
    String state = ours ? state(System.getProperty("java.version"), TaskFile.javaWordSize(), bits,
        " (this --version runs on it)") : javaState(java, bits);
    text.append(", ").append(state).append('\n');
    String commit = told.getOrDefault("commit", "");
    text.append("  build: ").append(commit.isEmpty() ? "" : "commit " + commit + ", ")
        .append(told.getOrDefault("build", "")).append('\n');
    return text.toString();
  }

  private static String advice(int bits) {
    return "; set MORV_JAVA" + bits + " to a " + bits + "-bit java";
  }

  // A java that starts: its version, or that it is of the other word size.
  private static String state(String version, int javaBits, int bits, String note) {
    if (javaBits != bits) return "Java " + version + ", a " + javaBits + "-bit java" + advice(bits);
    return "Java " + version + ", starts" + note;
  }

  // Whether another word size's java starts, its version and its word size:
  // one start of it.
  private static String javaState(String java, int bits) {
    ProcessBuilder builder = new ProcessBuilder(java, "-XshowSettings:properties", "-version")
        .redirectErrorStream(true);
    UserEnvironment.restore(builder.environment());
    String answer;
    try {
      answer = answer(builder);
    } catch (IOException e) {
      return "does not start: not found or not executable" + advice(bits);
    }
    Matcher version = JAVA_VERSION.matcher(answer);
    Matcher javaBits = JAVA_BITS.matcher(answer);
    if (answer.startsWith("exit 0\n") && version.find() && javaBits.find()) {
      return state(version.group(1), Integer.parseInt(javaBits.group(1)), bits, "");
    }
    String first = answer.lines().skip(1).findFirst().orElse("no output");
    return "does not start: " + (answer.startsWith("exit ") ? first : answer.strip()) + advice(bits);
  }

  // What a process printed, after "exit STATUS" (or the bound it missed);
  // its input closed. Its few lines fit in the pipe: it is read at its end.
  private static String answer(ProcessBuilder builder) throws IOException {
    Process process = builder.redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null"))).start();
    try (InputStream out = process.getInputStream()) {
      if (!process.waitFor(JAVA_ANSWER_SECONDS, TimeUnit.SECONDS)) {
        process.destroyForcibly();
        return "gave no answer in " + JAVA_ANSWER_SECONDS + " s";
      }
      return "exit " + process.exitValue() + "\n" + new String(out.readAllBytes(), StandardCharsets.UTF_8);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      process.destroyForcibly();
      return "was interrupted";
    }
  }

  private static Map<Integer, String> buildTree() {
    Map<Integer, String> sizes = new TreeMap<>();
    String launcher = System.getProperty("morv.launcher", "");
    File bin = new File(launcher).getParentFile();
    String where = bin == null || bin.getParentFile() == null ? "a build tree"
        : "the build tree " + bin.getParentFile();
    sizes.put(BuildInfo.WORD_SIZE, where);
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
    if (!sizes.containsKey(BuildInfo.WORD_SIZE)) {
      sizes.put(BuildInfo.WORD_SIZE, prefix.toPath().resolve(BuildInfo.INSTALL_LIBRARY_DIR).toString());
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
