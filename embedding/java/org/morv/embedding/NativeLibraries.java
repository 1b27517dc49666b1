package org.morv.embedding;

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
 * those, from the install that this class's jar belongs to. {@link #of} and
 * {@link #installedIn} name them explicitly.
 */
public final class NativeLibraries {
  /** The system property that names the host glue library. */
  public static final String GLUE_PROPERTY = "morv.glue";
  /** The system property that names the error-report service. */
  public static final String REPORT_SERVICE_PROPERTY = "morv.report.service";
  /** The system property that names libmorv.so. */
  public static final String LIBRARY_PROPERTY = "morv.library";

  private static final String GLUE_FILE = BuildInfo.GLUE_FILE;
  private static final String REPORT_SERVICE_FILE = BuildInfo.REPORT_SERVICE_FILE;
  private static final String LIBRARY_FILE = BuildInfo.LIBRARY_FILE;
  // Where an install puts the libraries and the jars, relative to its prefix.
  private static final String INSTALL_LIBRARY_DIR = BuildInfo.INSTALL_LIBRARY_DIR;
  private static final String INSTALL_JAR_DIR = BuildInfo.INSTALL_JAR_DIR;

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
   * prefix given to {@code cmake --install}), in the library directory of
   * this jar's word size ({@code lib/x86_64-linux-gnu} or
   * {@code lib/i386-linux-gnu}).
   *
   * @param prefix the install's prefix
   * @return the install's libraries, with each run's reports held
   */
  public static NativeLibraries installedIn(Path prefix) {
    Path libraries = prefix.resolve(INSTALL_LIBRARY_DIR);
    return of(libraries.resolve(GLUE_FILE), libraries.resolve(REPORT_SERVICE_FILE),
        libraries.resolve(LIBRARY_FILE));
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
    throw new TaskLoadException("cannot find morv's native libraries: set the system properties "
        + GLUE_PROPERTY + ", " + REPORT_SERVICE_PROPERTY + " and " + LIBRARY_PROPERTY
        + " (-D" + GLUE_PROPERTY + "=.../" + GLUE_FILE + " and so on), use the jars of a morv"
        + " install, or name them with NativeLibraries.of");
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
    CodeSource source = NativeLibraries.class.getProtectionDomain().getCodeSource();
    if (source == null || source.getLocation() == null) return null;
    try {
      Path jar = Paths.get(source.getLocation().toURI());
      if (!Files.isRegularFile(jar)) return null;
      return jar.toAbsolutePath().getParent();
    } catch (URISyntaxException | IllegalArgumentException | SecurityException e) {
      return null;
    }
  }

  /**
   * The prefix of the install this jar belongs to: {@code
   * prefix/lib/<triplet>/morv/morv-embedding.jar} gives {@code prefix}.
   *
   * @return the prefix, or null outside an install
   */
  public static Path installPrefix() {
    Path jarDir = jarFolder();
    if (jarDir == null) return null;
    Path relative = Paths.get(INSTALL_JAR_DIR);
    if (relative.isAbsolute() || jarDir == null || !jarDir.endsWith(relative)) return null;
    Path prefix = jarDir;
    for (int i = 0; i < relative.getNameCount() && prefix != null; i++) prefix = prefix.getParent();
    return prefix;
  }

  private static Path absolute(Path path, String what) {
    return Objects.requireNonNull(path, what).toAbsolutePath().normalize();
  }
}
