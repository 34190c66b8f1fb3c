package analysis;

import java.nio.IntBuffer;
import java.util.ArrayList;
import java.util.List;

/**
 * A progress object as the application passes it to the analysis methods:
 * only its setValue(int) is called. It records every value and, when given a
 * stop flag, raises it once the progress reaches stopAt.
 */
public final class Progress {
    final List<Integer> values = new ArrayList<>();
    IntBuffer stop;
    int stopAt = Integer.MAX_VALUE;

    public void setValue(int value) {
        values.add(value);
        if (stop != null && value >= stopAt) {
            stop.put(0, 1);
        }
    }
}
