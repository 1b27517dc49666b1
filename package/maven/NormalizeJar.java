import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * Writes a jar again with its entries in name order (the manifest first)
 * and one fixed time, so that the builds of both word sizes make the same
 * bytes of the same classes: JDK 17's jar tool stamps each entry with its
 * file's time and the manifest with the build's.
 *
 * <p>Usage: {@code java -Duser.timezone=UTC NormalizeJar.java IN.jar OUT.jar}
 */
public final class NormalizeJar {
  // 2000-01-01 00:00 UTC, within the range of a zip entry's own time field.
  private static final long TIME = 946684800000L;

  private NormalizeJar() {}

  /** Writes args[1] from args[0]. */
  public static void main(String[] args) throws IOException {
    try (ZipFile in = new ZipFile(args[0]);
         OutputStream file = new FileOutputStream(args[1]);
         ZipOutputStream out = new ZipOutputStream(file)) {
      List<String> names = new ArrayList<>();
      in.stream().filter(e -> !e.isDirectory()).forEach(e -> names.add(e.getName()));
      Collections.sort(names);
      if (names.remove(JarFile.MANIFEST_NAME)) names.add(0, JarFile.MANIFEST_NAME);
      for (String name : names) {
        ZipEntry entry = new ZipEntry(name);
        entry.setTime(TIME);
        out.putNextEntry(entry);
        try (InputStream data = in.getInputStream(in.getEntry(name))) {
          data.transferTo(out);
        }
        out.closeEntry();
      }
    }
  }
}
