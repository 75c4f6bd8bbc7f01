import { useEffect, useState } from "preact/hooks";
import { errorMessage } from "./api";

// The answer of one command, fetched once when the view mounts.
export function useCommand<T>(call: () => Promise<T>): { value?: T; error?: string } {
  const [state, setState] = useState<{ value?: T; error?: string }>({});
  useEffect(() => {
    call().then(
      (value) => setState({ value }),
      (error) => setState({ error: errorMessage(error) }),
    );
  }, []);
  return state;
}
