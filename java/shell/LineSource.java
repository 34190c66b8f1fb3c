package shell;

import java.io.BufferedReader;
import java.io.IOException;

/** Where the shell's lines come from: a reader, or the terminal's line editor. */
interface LineSource extends AutoCloseable {
    /** The next line, or null at the end of input (and on Ctrl-C in the editor). */
    String next() throws IOException;

    @Override
    void close() throws IOException;

    static LineSource of(BufferedReader reader) {
        return new LineSource() {
            @Override
            public String next() throws IOException {
                return reader.readLine();
            }

            @Override
            public void close() throws IOException {
                reader.close();
            }
        };
    }
}
