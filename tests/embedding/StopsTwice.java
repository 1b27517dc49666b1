import java.nio.file.Paths;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;

/**
 * A task that ends the process with STOP, run twice in one process through
 * the embedding API, then another task: each STOP ends its run only, and
 * the program goes on.
 *
 * <p>Usage: {@code StopsTwice STOPS.so AREA.so}, with the native libraries'
 * system properties set; prints what each run gave.
 */
public final class StopsTwice {
  private StopsTwice() {}

  /** Runs STOPS twice and AREA once, printing each result. */
  public static void main(String[] args) throws TaskLoadException {
    Task stops = Task.load(Paths.get(args[0]), "STOPS");
    for (int run = 1; run <= 2; run++) {
      Result result = stops.run();
      System.out.println("STOPS, run " + run + ": " + result.statusName() + ", code "
          + result.stopCode() + ", " + result.messages() + ", " + result.values());
    }
    Result area = Task.load(Paths.get(args[1]), "AREA").run(java.util.Map.of("WIDTH", 2f));
    System.out.println("AREA: " + area.statusName() + ", " + area.values());
  }
}
