import java.nio.file.Paths;
import java.util.LinkedHashMap;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.Task;
import org.morv.embedding.TaskLoadException;

/**
 * Long values at the ends of a Fortran INTEGER's range, given to the
 * embedding API, reach the task as they are, alone and in a long[]; one
 * past either end is refused before anything runs.
 *
 * <p>Usage: {@code LongBounds INTEGERS.so}, with the native libraries'
 * system properties set; prints what the task stored, or why a run was
 * refused.
 */
public final class LongBounds {
  private LongBounds() {}

  /** Runs COPIES with each value and prints what it stored. */
  public static void main(String[] args) throws TaskLoadException {
    Task copies = Task.load(Paths.get(args[0]), "COPIES");
    long[] values = {Integer.MAX_VALUE, Integer.MIN_VALUE, Integer.MAX_VALUE + 1L,
        Integer.MIN_VALUE - 1L};
    for (long value : values) {
      try {
        Map<String, Object> given = new LinkedHashMap<>();
        given.put("N", value);
        given.put("NS", new long[] {value, -value / 2});
        Result result = copies.run(given);
        int[] stored = (int[]) result.value("COPIES");
        System.out.println(value + ": " + result.statusName() + ", COPY=" + result.value("COPY")
            + ", COPIES=" + java.util.Arrays.toString(stored));
      } catch (IllegalArgumentException e) {
        System.out.println(value + ": refused: " + e.getMessage());
      }
    }
  }
}
