import java.nio.file.Path;
import java.util.Arrays;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.Value;

/**
 * A Java program that embeds the STATS example task: loads stats.so once,
 * runs it with four sets of values and prints what each run did.
 *
 * <p>Usage: {@code java -cp CLASS_PATH StatsHost STATS.so}
 */
public final class StatsHost {
  private StatsHost() {}

  /** Runs STATS four times. */
  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: StatsHost STATS.so");
      System.exit(2);
    }
    Task stats;
    try {
      stats = Task.load(Path.of(args[0]), "STATS");
    } catch (TaskLoadException e) {
      System.err.println("StatsHost: " + e.getMessage());
      System.exit(3);
      return;
    }
    double[] data = {10.1, 9.9, 10.3, 10.0, 9.8, 10.2, 12.5};

    // LABEL is not given: the task's dynamic default serves.
    show("clipped at 2 sigma", stats.run(Map.of("DATA", data, "CLIP", 2.0f)));
    // The null value turns clipping off.
    show("not clipped", stats.run(Map.of("DATA", data, "CLIP", Value.NULL, "LABEL", "Vmag")));
    // Too few values: the task ends with a status of its own, 1.
    show("one value", stats.run(Map.of("DATA", new double[] {1.0})));
    // The abort value: reading DATA ends with STATUS_ABORT_VALUE.
    show("aborted", stats.run(Map.of("DATA", Value.ABORT)));
  }

  private static void show(String title, Result result) {
    System.out.println(title + ": status " + result.statusName());
    for (String line : result.messages()) System.out.println("  | " + line);
    result.values().forEach((name, value) -> System.out.println("  " + name + " = " + text(value)));
  }

  private static String text(Object value) {
    return value instanceof double[] ? Arrays.toString((double[]) value) : String.valueOf(value);
  }
}
