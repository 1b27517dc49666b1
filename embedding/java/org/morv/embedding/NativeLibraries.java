package org.morv.embedding;

import java.io.IOException;
import java.net.URISyntaxException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/**
 * Where morv's native pieces are: the host glue library ({@code
 * libmorv-glue.so}), the error-report service that prints
 * reports to standard error ({@code libmorv-report-console.so}) and
 * the library itself ({@code libmorv.so}). They are loaded once
 * per process, by the first {@link Task#load Task.load}.
 *
 * <p>{@link #find()} takes them from the system properties {@value
 * #GLUE_PROPERTY}, {@value #REPORT_SERVICE_PROPERTY} and {@value
 * #LIBRARY_PROPERTY}, as the {@code morv-run} launcher sets them; without
 * those, from the install that the system property {@value #HOME_PROPERTY}
 * or else the environment variable {@value #HOME_VARIABLE} names (its
 * prefix); without either, from the install that this class's jar belongs
 * to. A jar taken from a Maven repository other than an install's own
 * belongs to none, and needs {@value #HOME_PROPERTY} or {@value
 * #HOME_VARIABLE}. {@link #of} and {@link #installedIn} name them explicitly.
 * The libraries are those of the running VM's word size.
 */
public final class NativeLibraries {
  /** The system property that names the host glue library. */
  public static final String GLUE_PROPERTY = "morv.glue";
  /** The system property that names the error-report service. */
  public static final String REPORT_SERVICE_PROPERTY = "morv.report.service";
  /** The system property that names libmorv.so. */
  public static final String LIBRARY_PROPERTY = "morv.library";
  /** The system property that names an install's prefix. */
  public static final String HOME_PROPERTY = "morv.home";
  /** The environment variable that names an install's prefix, when {@value #HOME_PROPERTY} does not. */
  public static final String HOME_VARIABLE = "MORV_HOME";

  private static final String GLUE_FILE = BuildInfo.GLUE_FILE;
  private static final String REPORT_SERVICE_FILE = BuildInfo.REPORT_SERVICE_FILE;
  private static final String LIBRARY_FILE = BuildInfo.LIBRARY_FILE;

  private final Path glue;
  private final Path reportService;
  private final Path library;
  private final boolean holdReports;

  private NativeLibraries(Path glue, Path reportService, Path library, boolean holdReports) {
    this.glue = absolute(glue, "glue");
    this.reportService = absolute(reportService, "reportService");
    this.library = absolute(library, "library");
    this.holdReports = holdReports;
  }

  /**
   * The three native pieces, named explicitly.
   *
   * @param glue the host glue library, {@code libmorv-glue.so}
   * @param reportService the error-report service, such as {@code
   *     libmorv-report-console.so}
   * @param library {@code libmorv.so}
   * @return the libraries, with each run's reports held and shown only when
   *     the run ends badly (see {@link #showingReports()})
   */
  public static NativeLibraries of(Path glue, Path reportService, Path library) {
    return new NativeLibraries(glue, reportService, library, true);
  }

  /**
   * The native pieces of the morv installed under {@code prefix} (the
   * prefix given to {@code cmake --install}), of the running VM's word
   * size: {@code libmorv.so} in the library directory ({@code
   * lib/x86_64-linux-gnu} or {@code lib/i386-linux-gnu}), the glue and
   * the report service in its {@code morv} folder.
   *
   * @param prefix the install's prefix
   * @return the install's libraries, with each run's reports held
   */
  public static NativeLibraries installedIn(Path prefix) {
    int bits = TaskFile.javaWordSize();
    Path own = prefix.resolve(BuildInfo.privateDir(bits));
    return of(own.resolve(GLUE_FILE), own.resolve(REPORT_SERVICE_FILE),
        prefix.resolve(BuildInfo.libraryDir(bits)).resolve(LIBRARY_FILE));
  }

  /**
   * The native pieces from the system properties {@value #GLUE_PROPERTY},
   * {@value #REPORT_SERVICE_PROPERTY} and {@value #LIBRARY_PROPERTY}; when
   * none of them is set, those of the install that this class's jar
   * belongs to.
   *
   * @return the libraries, with each run's reports held
   * @throws TaskLoadException when only some of the properties are set, or
   *     none is and this jar is not part of an install
   */
  public static NativeLibraries find() throws TaskLoadException {
    String[] properties = {GLUE_PROPERTY, REPORT_SERVICE_PROPERTY, LIBRARY_PROPERTY};
    List<String> missing = new ArrayList<>();
    Path[] paths = new Path[properties.length];
    for (int i = 0; i < properties.length; i++) {
      String value = System.getProperty(properties[i]);
      if (value == null || value.isEmpty()) missing.add(properties[i]);
      else paths[i] = Paths.get(value);
    }
    if (missing.isEmpty()) return of(paths[0], paths[1], paths[2]);
    if (missing.size() < properties.length) {
      throw new TaskLoadException("the system properties " + String.join(", ", properties)
          + " name morv's native libraries together; " + String.join(", ", missing)
          + (missing.size() == 1 ? " is" : " are") + " not set");
    }
    Path prefix = installPrefix();
    if (prefix != null) {
      NativeLibraries installed = installedIn(prefix);
      if (Files.isRegularFile(installed.glue)) return installed;
    }
    String named = namedHome();
    String where = named != null
        ? named + " names " + prefix + ", which has no " + installed(prefix) + "; name a morv"
            + " install's prefix there"
        : prefix != null
            ? "the install of this jar, " + prefix + ", has no " + installed(prefix)
            : "this jar is not part of a morv install (a jar from a Maven repository is not);"
                + " name the install's prefix with -D" + HOME_PROPERTY + "=PREFIX or "
                + HOME_VARIABLE + "=PREFIX";
    throw new TaskLoadException("cannot find morv's native libraries: " + where + ", set the"
        + " system properties " + GLUE_PROPERTY + ", " + REPORT_SERVICE_PROPERTY + " and "
        + LIBRARY_PROPERTY + ", or name them with NativeLibraries.of");
  }

  // What an install lacks for this VM, for a message.
  private static String installed(Path prefix) {
    int bits = TaskFile.javaWordSize();
    return BuildInfo.privateDir(bits) + "/" + GLUE_FILE + " (the libraries for a " + bits
        + "-bit Java VM)";
  }

  // Which setting names the install, for a message: null when none does.
  private static String namedHome() {
    String property = System.getProperty(HOME_PROPERTY);
    if (property != null && !property.isEmpty()) return "the system property " + HOME_PROPERTY;
    String variable = System.getenv(HOME_VARIABLE);
    if (variable != null && !variable.isEmpty()) return "the environment variable " + HOME_VARIABLE;
    return null;
  }

  /**
   * The same libraries, with a console report service that holds the
   * reports of each run and prints them only when the run ends with a status
   * that is not 0 (a task that ends well has dealt with what it was told):
   * the default, as in {@code morv-run}.
   *
   * @return the libraries with reports held
   */
  public NativeLibraries holdingReports() {
    return new NativeLibraries(glue, reportService, library, true);
  }

  /**
   * The same libraries, with every report printed to standard error as it
   * is made, those of runs that end well included ({@code morv-run
   * --reports}).
   *
   * @return the libraries with every report shown
   */
  public NativeLibraries showingReports() {
    return new NativeLibraries(glue, reportService, library, false);
  }

  /**
   * The host glue library.
   *
   * @return its absolute path
   */
  public Path glue() {
    return glue;
  }

  /**
   * The error-report service.
   *
   * @return its absolute path
   */
  public Path reportService() {
    return reportService;
  }

  /**
   * The morv library.
   *
   * @return its absolute path
   */
  public Path library() {
    return library;
  }

  /**
   * Whether a run's reports are held until it ends badly.
   *
   * @return true for {@link #holdingReports()}
   */
  public boolean holdsReports() {
    return holdReports;
  }

  /** Equal when the same three files are named and reports are held alike. */
  @Override
  public boolean equals(Object other) {
    if (!(other instanceof NativeLibraries)) return false;
    NativeLibraries that = (NativeLibraries) other;
    return glue.equals(that.glue) && reportService.equals(that.reportService)
        && library.equals(that.library) && holdReports == that.holdReports;
  }

  /** A hash of the three paths and the report setting. */
  @Override
  public int hashCode() {
    return Objects.hash(glue, reportService, library, holdReports);
  }

  /** The three paths, for a message. */
  @Override
  public String toString() {
    return "glue " + glue + ", report service " + reportService + ", library " + library
        + (holdReports ? ", reports held" : "");
  }

  /**
   * The folder of this API's jar: in an install, its word size's {@code
   * lib/<triplet>/morv}, beside its launcher; in a build tree, the
   * embedding API's build folder.
   *
   * @return the folder, or null when the classes come from elsewhere
   */
  public static Path jarFolder() {
    Path jar = jar();
    return jar == null ? null : jar.getParent();
  }

  // This class's jar, absolute, or null when the classes come from elsewhere.
  private static Path jar() {
    CodeSource source = NativeLibraries.class.getProtectionDomain().getCodeSource();
    if (source == null || source.getLocation() == null) return null;
    try {
      Path jar = Paths.get(source.getLocation().toURI());
      if (!Files.isRegularFile(jar)) return null;
      return jar.toAbsolutePath();
    } catch (URISyntaxException | IllegalArgumentException | SecurityException e) {
      return null;
    }
  }

  /**
   * The prefix of morv's install: the one the system property {@value
   * #HOME_PROPERTY} names, else the environment variable {@value
   * #HOME_VARIABLE}; else the install this jar belongs to, from where an
   * install puts it: {@code prefix/lib/<triplet>/morv/morv-embedding.jar},
   * {@code prefix/share/java/} or {@code prefix/share/maven-repo/org/morv/...}
   * give {@code prefix}, the jar's own path or the file a link names.
   *
   * @return the prefix, or null when none is named and the jar is not in an install
   */
  public static Path installPrefix() {
    String home = System.getProperty(HOME_PROPERTY);
    if (home == null || home.isEmpty()) home = System.getenv(HOME_VARIABLE);
    if (home != null && !home.isEmpty()) return Paths.get(home).toAbsolutePath().normalize();
    return jarInstall();
  }

  /**
   * The prefix of the install this jar belongs to, whatever {@value
   * #HOME_PROPERTY} or {@value #HOME_VARIABLE} name: as {@link
   * #installPrefix()} finds it from the jar's place.
   *
   * @return the prefix, or null when the jar is not in an install
   */
  public static Path jarInstall() {
    Path jar = jar();
    if (jar == null) return null;
    Path prefix = prefixOf(jar.getParent());
    if (prefix != null) return prefix;
    try {
      return prefixOf(jar.toRealPath().getParent());
    } catch (IOException | SecurityException e) {
      return null;
    }
  }

  // The prefix below which an install puts a jar in this folder, or null.
  private static Path prefixOf(Path jarDir) {
    for (String place : BuildInfo.jarDirs()) {
      Path relative = Paths.get(place);
      if (relative.isAbsolute() || !jarDir.endsWith(relative)) continue;
      Path prefix = jarDir;
      for (int i = 0; i < relative.getNameCount() && prefix != null; i++) prefix = prefix.getParent();
      if (prefix != null) return prefix;
    }
    return null;
  }

  private static Path absolute(Path path, String what) {
    return Objects.requireNonNull(path, what).toAbsolutePath().normalize();
  }
}
