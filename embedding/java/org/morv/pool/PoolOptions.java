package org.morv.pool;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;

/**
 * How a pool's workers are made and used; each with-method gives new options.
 *
 * @param workers the number of worker processes, at least 1
 * @param fresh whether every run gets a new worker
 * @param javaOptions the workers' Java VM options, or null for this process's MORV_JAVA_OPTIONS
 * @param environment variables set in the workers' environment
 * @param directory the workers' working folder, or null for this process's
 * @param launcher the morv-run that starts the workers, or null to find one
 * @param showingReports whether the workers show every report as it is made
 * @param workerOutput where a worker's lines outside any run go, or null for standard error
 * @param depth the requests a worker holds at once, one being read and the rest sent ahead
 *     (a fresh worker holds one)
 * @param waiting the most runs that may wait for a worker at once, past which one more is
 *     refused; 0 for no bound
 */
public record PoolOptions(int workers, boolean fresh, List<String> javaOptions,
    Map<String, String> environment, Path directory, Path launcher, boolean showingReports,
    Consumer<String> workerOutput, int depth, int waiting) {
  /**
   * Checks and copies the options.
   *
   * @param workers the number of worker processes, at least 1
   * @param fresh whether every run gets a new worker
   * @param javaOptions the workers' Java VM options, or null
   * @param environment variables set in the workers' environment
   * @param directory the workers' working folder, or null
   * @param launcher the morv-run that starts the workers, or null
   * @param showingReports whether the workers show every report as it is made
   * @param workerOutput where a worker's lines outside any run go, or null
   * @param depth the requests a worker holds at once (at least 1 is taken)
   * @param waiting the most runs waiting for a worker at once, or 0 for no bound
   * @throws IllegalArgumentException for fewer than one worker, or a bound below 0
   */
  public PoolOptions {
    if (workers < 1) throw new IllegalArgumentException("a pool needs at least one worker");
    javaOptions = javaOptions == null ? null : List.copyOf(javaOptions);
    environment = Map.copyOf(environment);
    depth = Math.max(1, depth);
    if (waiting < 0) throw new IllegalArgumentException("a bound on waiting runs is 0 or more");
  }

  /**
   * One worker, kept from run to run, one request at a time, with this
   * process's environment and working folder.
   *
   * @return the default options
   */
  public static PoolOptions defaults() {
    return new PoolOptions(1, false, null, Map.of(), null, null, false, null, 1, 0);
  }

  /**
   * These options with another number of workers.
   *
   * @param count at least 1
   * @return the new options
   */
  public PoolOptions workers(int count) {
    return with(c -> c.workers = count);
  }

  /**
   * These options with a new worker for every run, or not.
   *
   * @param each true for a new worker per run
   * @return the new options
   */
  public PoolOptions fresh(boolean each) {
    return with(c -> c.fresh = each);
  }

  /**
   * These options with the workers' Java VM options.
   *
   * @param options such as {@code -Xmx256m}
   * @return the new options
   */
  public PoolOptions javaOptions(List<String> options) {
    return with(c -> c.javaOptions = options);
  }

  /**
   * These options with variables for the workers' environment.
   *
   * @param variables by name
   * @return the new options
   */
  public PoolOptions environment(Map<String, String> variables) {
    return with(c -> c.environment = variables);
  }

  /**
   * These options with the workers' working folder.
   *
   * @param folder an existing folder
   * @return the new options
   */
  public PoolOptions directory(Path folder) {
    return with(c -> c.directory = folder);
  }

  /**
   * These options with the morv-run that starts the workers.
   *
   * @param morvRun the launcher
   * @return the new options
   */
  public PoolOptions launcher(Path morvRun) {
    return with(c -> c.launcher = morvRun);
  }

  /**
   * These options with every report shown as it is made, or only those of
   * a run that ends badly.
   *
   * @param all true to show every report
   * @return the new options
   */
  public PoolOptions showingReports(boolean all) {
    return with(c -> c.showingReports = all);
  }

  /**
   * These options with a sink for the workers' lines outside any run.
   *
   * @param sink receives each line, on a thread of the pool
   * @return the new options
   */
  public PoolOptions workerOutput(Consumer<String> sink) {
    return with(c -> c.workerOutput = sink);
  }

  /**
   * These options with up to this many requests on a worker at once, so
   * that a worker never waits for the pool between them.
   *
   * @param requests at least 1
   * @return the new options
   */
  public PoolOptions depth(int requests) {
    return with(c -> c.depth = requests);
  }

  /**
   * These options with a bound on the runs that wait for a worker at once.
   *
   * @param runs at least 1, or 0 for no bound
   * @return the new options
   */
  public PoolOptions waiting(int runs) {
    return with(c -> c.waiting = runs);
  }

  // These options with one component changed.
  private PoolOptions with(Consumer<Components> change) {
    Components c = new Components(this);
    change.accept(c);
    return new PoolOptions(c.workers, c.fresh, c.javaOptions, c.environment, c.directory,
        c.launcher, c.showingReports, c.workerOutput, c.depth, c.waiting);
  }

  private static final class Components {
    int workers;
    boolean fresh;
    List<String> javaOptions;
    Map<String, String> environment;
    Path directory;
    Path launcher;
    boolean showingReports;
    Consumer<String> workerOutput;
    int depth;
    int waiting;

    Components(PoolOptions options) {
      workers = options.workers;
      fresh = options.fresh;
      javaOptions = options.javaOptions;
      environment = options.environment;
      directory = options.directory;
      launcher = options.launcher;
      showingReports = options.showingReports;
      workerOutput = options.workerOutput;
      depth = options.depth;
      waiting = options.waiting;
    }
  }
}
