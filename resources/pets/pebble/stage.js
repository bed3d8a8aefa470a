// Pebble is drawn here.
