// Stand-in for the page's build: marks the first frame so start-up can be timed.
requestAnimationFrame(() => {
  document.documentElement.dataset.rendered = "true";
});
